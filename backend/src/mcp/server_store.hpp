#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/result.hpp"
#include "mcp/server_document.hpp"

// Where the MCP server documents live: one for every project (global) and one per project, as
// files in the data directory, each replaced whole so that a crash leaves the old document or
// the new one.
namespace kestrova::mcp {

// Which document: the global one, or a project's (by slug).
struct Scope {
  std::optional<std::string> project;
};

struct SourcedServer {
  ServerConfig config;
  const char* source;  // "global" or "project"
};

class ServerStore {
 public:
  explicit ServerStore(std::filesystem::path data_dir);

  // The document's servers; none when it was never written.
  Result<std::vector<ServerConfig>> read(const Scope& scope);
  Status write(const Scope& scope, const std::vector<ServerConfig>& servers);
  // Reads, changes and writes the document with no other change in between: two installs at
  // once both land.
  Status update(const Scope& scope, const std::function<void(std::vector<ServerConfig>&)>& change);
  // The project's document goes with the project.
  Status remove_project(const std::string& slug);

  // What applies in a project (or, without one, everywhere): the global servers, a project's
  // server taking the place of a global one of the same name, then the project's others.
  Result<std::vector<SourcedServer>> merged(const std::optional<std::string>& project);

 private:
  Result<std::filesystem::path> file_of(const Scope& scope) const;
  Result<std::vector<ServerConfig>> read_locked(const Scope& scope);
  Status write_locked(const Scope& scope, const std::vector<ServerConfig>& servers);

  std::filesystem::path folder_;
  std::mutex mutex_;
};

}  // namespace kestrova::mcp
