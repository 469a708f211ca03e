#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "kestrova/result.hpp"
#include "mcp/connection.hpp"
#include "mcp/server_document.hpp"
#include "mcp/server_env.hpp"
#include "mcp/session.hpp"

// Bringing one configured server up: started (stdio) or reached (url), past the handshake,
// with its tools listed.
namespace kestrova::mcp {

struct Limits {
  // From start to the tool list (a package runner may fetch the server first).
  std::chrono::milliseconds start{std::chrono::seconds(10)};
  std::chrono::milliseconds call{std::chrono::minutes(2)};
};

// KESTROVA_MCP_TIMEOUT_MS (100..600000) sets the start limit (tests use a short one).
Limits limits_from_environment();

struct Started {
  std::unique_ptr<Connection> connection;
  std::vector<ToolInfo> tools;
};

// The server up and its tools listed within `wait`. A stdio server runs in `cwd` with the base
// environment and its own variables (references resolved first: a missing secret starts
// nothing). A failure says why, followed by the last lines of the server's stderr; whatever was
// started is ended by then.
Result<Started> start_server(const ServerConfig& server, const std::filesystem::path& cwd,
                             const SecretLookup& secrets, const Wait& wait);

// The folder a server runs in when no project is given: the user's home.
std::filesystem::path default_folder();

}  // namespace kestrova::mcp
