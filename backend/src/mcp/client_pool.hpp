#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/result.hpp"
#include "mcp/server_launch.hpp"
#include "mcp/server_store.hpp"
#include "secrets/secret_store.hpp"

// The live MCP servers the agent uses: one per enabled server per project, started on first
// use and kept for the next call. A server whose settings changed since it started, or that
// has died, starts afresh on its next use; the call that found it dead fails with the reason.
// A project's servers end when the project goes, and all of them when the pool does.
namespace kestrova::mcp {

struct Place {
  std::string project;  // slug; empty outside a project
  std::filesystem::path folder;
};

struct ServerTools {
  std::string server;
  Result<std::vector<ToolInfo>> tools;
};

class ClientPool {
 public:
  ClientPool(std::shared_ptr<ServerStore> store, std::shared_ptr<secrets::SecretStore> secrets,
             Limits limits);
  ~ClientPool();
  ClientPool(const ClientPool&) = delete;
  ClientPool& operator=(const ClientPool&) = delete;

  // The enabled server of that name where `project` applies; an error in words otherwise.
  Result<ServerConfig> enabled_server(const std::string& project, const std::string& name);

  // The tools of every enabled server, each started when it is not running yet.
  std::vector<ServerTools> tools(const Place& place, const std::function<bool()>& stopped);

  // Calls `tool` on the server, which must still be configured exactly as `expected` (what the
  // user was shown): a server changed since is refused, and nothing is sent.
  Result<CallResult> call(const Place& place, const ServerConfig& expected,
                          const std::string& tool, const nlohmann::json& arguments,
                          const std::function<bool()>& stopped);

  // Ends the project's servers.
  void close_project(const std::string& project);

 private:
  struct Live {
    ServerConfig config;
    std::mutex use;  // one start or call at a time
    // Changed only under `use` and `guard`; read under either. interrupt() needs only `guard`,
    // so that a server can be ended while a call waits on it.
    std::mutex guard;
    std::unique_ptr<Connection> connection;
    std::vector<ToolInfo> tools;

    void replace(std::unique_ptr<Connection> next) {
      std::unique_ptr<Connection> old;
      {
        std::lock_guard lock(guard);
        old = std::exchange(connection, std::move(next));
      }
    }  // the old server ends here, outside the guard
    void interrupt() {
      std::lock_guard lock(guard);
      if (connection) connection->interrupt();
    }
  };
  using Key = std::pair<std::string, std::string>;  // project, server
  std::shared_ptr<Live> entry(const Place& place, const ServerConfig& config);
  // Under live.use: the server running, started when it is not.
  Status ensure_started(Live& live, const Place& place, const std::function<bool()>& stopped);
  void drop(const Key& key, const std::shared_ptr<Live>& live);

  std::shared_ptr<ServerStore> store_;
  std::shared_ptr<secrets::SecretStore> secrets_;
  Limits limits_;
  std::mutex mutex_;
  std::map<Key, std::shared_ptr<Live>> live_;
  bool closing_ = false;
};

}  // namespace kestrova::mcp
