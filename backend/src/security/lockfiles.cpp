#include "security/lockfiles.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "util/json.hpp"
#include "util/text.hpp"

namespace kestrova::security {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Keeps the first of each name@version.
class Collector {
 public:
  explicit Collector(std::string ecosystem) : ecosystem_(std::move(ecosystem)) {}
  // Names and versions end up in verdicts and logs as JSON: bytes that are not UTF-8 become
  // U+FFFD here, once, so that nothing downstream can trip over them.
  void add(std::string_view raw_name, std::string_view raw_version) {
    if (raw_name.empty() || raw_version.empty()) return;
    auto name = text::to_valid_utf8(raw_name);
    auto version = text::to_valid_utf8(raw_version);
    if (!seen_.insert(name + "@" + version).second) return;
    found_.push_back({ecosystem_, std::move(name), std::move(version), ""});
  }
  std::vector<Dependency> take() { return std::move(found_); }

 private:
  std::string ecosystem_;
  std::set<std::string> seen_;
  std::vector<Dependency> found_;
};

// Depth first, each entry before its own dependencies. A stack, not recursion: the nesting is
// the file's to choose.
void add_v1_dependencies(const json& dependencies, Collector& out) {
  std::vector<std::pair<json::const_iterator, json::const_iterator>> pending;
  if (dependencies.is_object()) pending.emplace_back(dependencies.begin(), dependencies.end());
  while (!pending.empty()) {
    auto& [next, end] = pending.back();
    if (next == end) {
      pending.pop_back();
      continue;
    }
    const auto& name = next.key();
    const auto& entry = next.value();
    ++next;
    if (!entry.is_object()) continue;
    if (const auto version = entry.find("version"); version != entry.end() && version->is_string()) {
      out.add(name, version->get_ref<const std::string&>());
    }
    if (const auto nested = entry.find("dependencies");
        nested != entry.end() && nested->is_object()) {
      pending.emplace_back(nested->begin(), nested->end());
    }
  }
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = text.find('\n', at);
    auto line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return lines;
}

std::string toml_string(std::string_view line) {
  const auto open = line.find('"');
  const auto close = open == std::string_view::npos ? open : line.find('"', open + 1);
  if (close == std::string_view::npos) return "";
  return std::string(line.substr(open + 1, close - open - 1));
}

}  // namespace

Result<std::vector<Dependency>> parse_package_lock(std::string_view text) {
  JsonRefusal refusal{};
  const auto parsed = parse_within_budget(text, kLockFileJsonBudget, &refusal);
  if (!parsed) {
    auto reason = describe(refusal, kLockFileJsonBudget);
    if (reason.starts_with("is ")) reason.erase(0, 3);  // "not valid JSON", "larger than …"
    return Error{reason};
  }
  const auto& lock = *parsed;
  if (!lock.is_object()) return Error{"not a JSON object"};
  Collector out("npm");
  if (const auto packages = lock.find("packages"); packages != lock.end()) {
    if (!packages->is_object()) return Error{"\"packages\" is not an object"};
    for (const auto& [path, entry] : packages->items()) {
      if (path.empty() || !entry.is_object()) continue;  // "" is the project itself
      if (entry.value("link", false)) continue;           // a workspace link, not a download
      const auto marker = path.rfind("node_modules/");
      if (marker == std::string::npos) continue;
      const auto version = entry.find("version");
      if (version == entry.end() || !version->is_string()) continue;
      out.add(std::string_view(path).substr(marker + 13), version->get_ref<const std::string&>());
    }
    return out.take();
  }
  if (const auto dependencies = lock.find("dependencies"); dependencies != lock.end()) {
    if (!dependencies->is_object()) return Error{"\"dependencies\" is not an object"};
    add_v1_dependencies(*dependencies, out);
  }
  return out.take();
}

Result<std::vector<Dependency>> parse_requirements(std::string_view text) {
  Collector out("PyPI");
  for (auto line : lines_of(text)) {
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    if (const auto marker = line.find(';'); marker != std::string_view::npos) {
      line = line.substr(0, marker);
    }
    line = text::trim(line);
    if (line.empty() || line[0] == '-') continue;  // options such as -r, -e, --hash
    // Only exact pins name a version; ranges say nothing about what is installed.
    const auto pin = line.find("==");
    if (pin == std::string_view::npos) continue;
    auto name = text::trim(line.substr(0, pin));
    if (const auto extras = name.find('['); extras != std::string_view::npos) {
      name = name.substr(0, extras);
    }
    auto version = line.substr(pin + 2);
    if (!version.empty() && version[0] == '=') version.remove_prefix(1);  // "===" pins too
    version = text::trim(version.substr(0, version.find_first_of(" \t,\\")));
    out.add(normalize_pypi_name(text::trim(name)), version);
  }
  return out.take();
}

Result<std::vector<Dependency>> parse_go_sum(std::string_view text) {
  Collector out("Go");
  std::size_t number = 0;
  for (auto line : lines_of(text)) {
    ++number;
    line = text::trim(line);
    if (line.empty()) continue;
    std::istringstream fields{std::string(line)};
    std::string module, version, hash;
    if (!(fields >> module >> version >> hash)) {
      return Error{"line " + std::to_string(number) + " is not \"module version hash\""};
    }
    if (const auto suffix = version.find("/go.mod"); suffix != std::string::npos) {
      version.erase(suffix);
    }
    if (!version.empty() && version[0] == 'v') version.erase(0, 1);
    out.add(module, version);
  }
  return out.take();
}

Result<std::vector<Dependency>> parse_cargo_lock(std::string_view text) {
  Collector out("crates.io");
  std::string name, version;
  bool in_package = false;
  const auto flush = [&] {
    if (in_package) out.add(name, version);
    name.clear();
    version.clear();
  };
  for (auto line : lines_of(text)) {
    line = text::trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      flush();
      in_package = line == "[[package]]";
      continue;
    }
    if (!in_package) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const auto key = text::trim(line.substr(0, equals));
    if (key == "name") name = toml_string(line.substr(equals + 1));
    if (key == "version") version = toml_string(line.substr(equals + 1));
  }
  flush();
  return out.take();
}

Result<std::vector<Dependency>> parse_lock_file(std::string_view file, std::string_view text) {
  if (file == "package-lock.json") return parse_package_lock(text);
  if (file == "requirements.txt") return parse_requirements(text);
  if (file == "go.sum") return parse_go_sum(text);
  if (file == "Cargo.lock") return parse_cargo_lock(text);
  return Error{"not a lock file we read"};
}

Result<std::optional<std::string>> read_lock_file(const fs::path& root, std::string_view file) {
  const auto path = root / file;
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error || status.type() == fs::file_type::not_found) return std::optional<std::string>();
  if (status.type() != fs::file_type::regular) return Error{"not a regular file"};
  const auto size = fs::file_size(path, error);
  if (error) return Error{"cannot be read"};
  if (size > kLockFileJsonBudget.max_bytes) return Error{"larger than 32 MiB"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot be read"};
  std::stringstream text;
  text << in.rdbuf();
  return std::optional<std::string>(text.str());
}

LockFileRead read_lock_files(const fs::path& root) {
  LockFileRead read;
  for (const char* file : kLockFiles) {
    const std::string name = file;
    auto content = read_lock_file(root, name);
    if (!content) {
      read.notes.push_back(name + ": skipped, " + content.error().message);
      continue;
    }
    if (!content.value()) continue;
    auto parsed = parse_lock_file(name, *content.value());
    if (!parsed) {
      read.notes.push_back(name + ": not scanned, " + parsed.error().message);
      continue;
    }
    read.files.push_back(name);
    for (auto& dependency : parsed.value()) {
      dependency.source = name;
      read.dependencies.push_back(std::move(dependency));
    }
  }
  return read;
}

std::string normalize_pypi_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == '.') {
      if (!out.empty() && out.back() != '-') out += '-';
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace kestrova::security
