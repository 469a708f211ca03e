#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mcp/server_document.hpp"
#include "mcp/server_env.hpp"
#include "mcp/session.hpp"

// Testing servers: each enabled one started, asked for its tools and ended again, a few at a
// time, each within its own time limit.
namespace kestrova::mcp {

struct Diagnosis {
  std::string name;
  bool loaded = false;
  std::vector<ToolInfo> tools;
  std::string error;  // when not loaded
};

// In the order given; disabled servers are left out. `stopped` (the backend is going) ends
// every wait at once.
std::vector<Diagnosis> diagnose(const std::vector<ServerConfig>& servers,
                                const std::filesystem::path& cwd, const SecretLookup& secrets,
                                std::chrono::milliseconds limit,
                                const std::function<bool()>& stopped = [] { return false; });

// {"servers": [{"name", "loaded", "tools": [{"name", "description"}], "error"?}]}
nlohmann::json to_json(const std::vector<Diagnosis>& results);

}  // namespace kestrova::mcp
