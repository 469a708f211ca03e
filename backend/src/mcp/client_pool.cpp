#include "mcp/client_pool.hpp"

namespace kestrova::mcp {

ClientPool::ClientPool(std::shared_ptr<ServerStore> store,
                       std::shared_ptr<secrets::SecretStore> secrets, Limits limits)
    : store_(std::move(store)), secrets_(std::move(secrets)), limits_(limits) {}

ClientPool::~ClientPool() {
  std::map<Key, std::shared_ptr<Live>> ending;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    ending.swap(live_);
  }
  for (auto& [key, live] : ending) {
    std::lock_guard use(live->use);
    live->replace(nullptr);
  }
}

Result<ServerConfig> ClientPool::enabled_server(const std::string& project,
                                                const std::string& name) {
  auto servers = store_->merged(project.empty() ? std::nullopt : std::optional(project));
  if (!servers) return std::move(servers).error();
  for (auto& server : *servers) {
    if (server.config.name != name) continue;
    if (!server.config.enabled) return Error{"the MCP server \"" + name + "\" is switched off"};
    return std::move(server.config);
  }
  return Error{"there is no MCP server named \"" + name + "\"" +
               (project.empty() ? std::string() : " in this project")};
}

std::shared_ptr<ClientPool::Live> ClientPool::entry(const Place& place, const ServerConfig& config) {
  std::lock_guard lock(mutex_);
  if (closing_) return nullptr;
  auto& slot = live_[{place.project, config.name}];
  // Settings changed since it started: the old one ends once its last user lets go.
  if (slot && !(slot->config == config)) {
    slot->interrupt();
    slot.reset();
  }
  if (!slot) {
    slot = std::make_shared<Live>();
    slot->config = config;
  }
  return slot;
}

void ClientPool::drop(const Key& key, const std::shared_ptr<Live>& live) {
  std::lock_guard lock(mutex_);
  if (const auto it = live_.find(key); it != live_.end() && it->second == live) live_.erase(it);
}

Status ClientPool::ensure_started(Live& live, const Place& place,
                                  const std::function<bool()>& stopped) {
  if (live.connection && live.connection->alive()) return Done{};
  live.replace(nullptr);
  const SecretLookup lookup = [secrets = secrets_](std::string_view name) {
    return secrets->get(name);
  };
  auto started = start_server(live.config, place.folder, lookup,
                              Wait{Clock::now() + limits_.start, stopped});
  if (!started) return std::move(started).error();
  live.replace(std::move(started->connection));
  live.tools = std::move(started->tools);
  return Done{};
}

std::vector<ServerTools> ClientPool::tools(const Place& place,
                                           const std::function<bool()>& stopped) {
  std::vector<ServerTools> found;
  auto servers = store_->merged(place.project.empty() ? std::nullopt : std::optional(place.project));
  if (!servers) return found;
  for (const auto& server : *servers) {
    if (!server.config.enabled || stopped()) continue;
    auto live = entry(place, server.config);
    if (!live) break;
    std::lock_guard use(live->use);
    if (auto started = ensure_started(*live, place, stopped); !started) {
      drop({place.project, server.config.name}, live);
      found.push_back({server.config.name, std::move(started).error()});
      continue;
    }
    found.push_back({server.config.name, live->tools});
  }
  return found;
}

Result<CallResult> ClientPool::call(const Place& place, const ServerConfig& expected,
                                    const std::string& tool, const nlohmann::json& arguments,
                                    const std::function<bool()>& stopped) {
  auto current = enabled_server(place.project, expected.name);
  if (!current) return std::move(current).error();
  if (!(*current == expected)) {
    return Error{"the MCP server \"" + expected.name +
                 "\" was changed after this call was proposed, so it was not made"};
  }
  auto live = entry(place, *current);
  if (!live) return Error{"the backend is stopping"};
  std::lock_guard use(live->use);
  const Key key{place.project, expected.name};
  if (auto started = ensure_started(*live, place, stopped); !started) {
    drop(key, live);
    return Error{"the MCP server \"" + expected.name + "\" could not start: " +
                 started.error().message};
  }
  auto result = call_tool(*live->connection, tool, arguments,
                          Wait{Clock::now() + limits_.call, stopped});
  if (!result && !live->connection->alive()) {
    // Started afresh on the next use; this call reports what happened.
    auto said = live->connection->diagnostics();
    live->replace(nullptr);
    drop(key, live);
    return Error{"the MCP server \"" + expected.name + "\" stopped: " + result.error().message +
                 (said.empty() ? "" : "\n" + said)};
  }
  return result;
}

void ClientPool::close_project(const std::string& project) {
  std::vector<std::shared_ptr<Live>> ending;
  {
    std::lock_guard lock(mutex_);
    for (auto it = live_.begin(); it != live_.end();) {
      if (it->first.first == project) {
        ending.push_back(std::move(it->second));
        it = live_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& live : ending) {
    // A call in progress fails at once; the server is ended when it lets go.
    if (std::unique_lock use(live->use, std::try_to_lock); use.owns_lock()) {
      live->replace(nullptr);
    } else {
      live->interrupt();
    }
  }
}

}  // namespace kestrova::mcp
