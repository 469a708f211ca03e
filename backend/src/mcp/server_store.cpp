#include "mcp/server_store.hpp"

#include <algorithm>

#include "util/files.hpp"
#include "util/json.hpp"

namespace kestrova::mcp {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxDocumentBytes = 4 * 1024 * 1024;

bool valid_slug(const std::string& slug) {
  return !slug.empty() && slug.size() <= 200 &&
         std::all_of(slug.begin(), slug.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
         });
}

}  // namespace

ServerStore::ServerStore(fs::path data_dir) : folder_(std::move(data_dir) / "mcp") {}

Result<fs::path> ServerStore::file_of(const Scope& scope) const {
  if (!scope.project) return folder_ / "global.json";
  // Slugs are a-z, 0-9 and '-': never a path of their own.
  if (!valid_slug(*scope.project)) return Error{"not a project slug"};
  return folder_ / "projects" / (*scope.project + ".json");
}

Result<std::vector<ServerConfig>> ServerStore::read_locked(const Scope& scope) {
  auto file = file_of(scope);
  if (!file) return std::move(file).error();
  auto text = files::read_file(*file, kMaxDocumentBytes);
  if (!text) return Error{"cannot read the MCP server settings: " + text.error().message};
  if (!*text) return std::vector<ServerConfig>{};
  auto document = nlohmann::ordered_json::parse(**text, nullptr, false);
  auto servers = parse_document(document);
  if (!servers) return Error{"the stored MCP server settings are damaged: " + servers.error().message};
  return servers;
}

Status ServerStore::write_locked(const Scope& scope, const std::vector<ServerConfig>& servers) {
  auto file = file_of(scope);
  if (!file) return std::move(file).error();
  for (const auto& dir : {folder_, file->parent_path()}) {
    if (auto made = files::ensure_private_dir(dir); !made) return made;
  }
  return files::write_file_atomically(*file, dump_json(to_document(servers), 2) + "\n");
}

Result<std::vector<ServerConfig>> ServerStore::read(const Scope& scope) {
  std::lock_guard lock(mutex_);
  return read_locked(scope);
}

Status ServerStore::write(const Scope& scope, const std::vector<ServerConfig>& servers) {
  std::lock_guard lock(mutex_);
  return write_locked(scope, servers);
}

Status ServerStore::update(const Scope& scope,
                           const std::function<void(std::vector<ServerConfig>&)>& change) {
  std::lock_guard lock(mutex_);
  auto servers = read_locked(scope);
  if (!servers) return std::move(servers).error();
  change(*servers);
  return write_locked(scope, *servers);
}

Status ServerStore::remove_project(const std::string& slug) {
  std::lock_guard lock(mutex_);
  auto file = file_of(Scope{slug});
  if (!file) return std::move(file).error();
  std::error_code ec;
  fs::remove(*file, ec);
  if (ec) return Error{"cannot remove the project's MCP server settings: " + ec.message()};
  return Done{};
}

Result<std::vector<SourcedServer>> ServerStore::merged(const std::optional<std::string>& project) {
  std::lock_guard lock(mutex_);
  auto global = read_locked(Scope{});
  if (!global) return std::move(global).error();
  std::vector<ServerConfig> own;
  if (project) {
    auto read = read_locked(Scope{project});
    if (!read) return std::move(read).error();
    own = std::move(read.value());
  }
  std::vector<SourcedServer> servers;
  for (auto& server : *global) {
    const auto replaced = std::find_if(own.begin(), own.end(), [&](const ServerConfig& mine) {
      return mine.name == server.name;
    });
    if (replaced == own.end()) {
      servers.push_back({std::move(server), "global"});
    } else {
      servers.push_back({std::move(*replaced), "project"});
      own.erase(replaced);
    }
  }
  for (auto& server : own) servers.push_back({std::move(server), "project"});
  return servers;
}

}  // namespace kestrova::mcp
