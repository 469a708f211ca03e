#include "secrets/secret_store.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "util/files.hpp"

namespace kestrova::secrets {
namespace {

using Values = std::map<std::string, std::string, std::less<>>;

constexpr std::size_t kMaxNameLength = 128;
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

Result<Values> read_values(const std::filesystem::path& file) {
  auto text = files::read_file(file, kMaxFileBytes);
  if (!text) return Error{"secret store unreadable"};
  Values values;
  if (!*text) return values;
  const auto body = nlohmann::json::parse(**text, nullptr, false);
  // A damaged file is refused, never overwritten with an empty set.
  if (!body.is_object()) return Error{"secret store damaged"};
  for (const auto& [name, value] : body.items()) {
    if (value.is_string() && valid_name(name)) values[name] = value.get<std::string>();
  }
  return values;
}

Status write_values(const std::filesystem::path& file, const Values& values) {
  nlohmann::json body = nlohmann::json::object();
  for (const auto& [name, value] : values) body[name] = value;
  if (auto written = files::write_file_atomically(file, body.dump()); !written) {
    return Error{"secret store not writable"};
  }
  return Done{};
}

}  // namespace

bool valid_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_';
         });
}

Status FileSecretStore::put(std::string_view name, std::string_view value) {
  if (!valid_name(name)) return Error{"invalid secret name"};
  if (value.size() > kMaxValueBytes) return Error{"secret value too long"};
  std::lock_guard lock(mutex_);
  auto values = read_values(file_);
  if (!values) return std::move(values).error();
  (*values)[std::string(name)] = std::string(value);
  return write_values(file_, *values);
}

Status FileSecretStore::remove(std::string_view name) {
  if (!valid_name(name)) return Error{"invalid secret name"};
  std::lock_guard lock(mutex_);
  auto values = read_values(file_);
  if (!values) return std::move(values).error();
  const auto it = values->find(name);
  if (it == values->end()) return Done{};
  values->erase(it);
  return write_values(file_, *values);
}

Result<std::optional<std::string>> FileSecretStore::get(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto values = read_values(file_);
  if (!values) return std::move(values).error();
  const auto it = values->find(name);
  if (it == values->end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Result<std::vector<std::string>> FileSecretStore::names() {
  std::lock_guard lock(mutex_);
  auto values = read_values(file_);
  if (!values) return std::move(values).error();
  std::vector<std::string> names;
  for (const auto& [name, value] : *values) {
    if (!value.empty()) names.push_back(name);
  }
  return names;
}

Status FileSecretStore::remove_file_if_empty() {
  std::lock_guard lock(mutex_);
  auto values = read_values(file_);
  if (!values) return std::move(values).error();
  if (!values->empty()) return Done{};
  std::error_code ignored;  // already gone is fine
  std::filesystem::remove(file_, ignored);
  return Done{};
}

std::filesystem::path secrets_file(const std::filesystem::path& data_dir) {
  return data_dir / "secrets.json";
}

}  // namespace kestrova::secrets
