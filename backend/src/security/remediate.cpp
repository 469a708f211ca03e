#include "security/remediate.hpp"

#include <array>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "security/lockfiles.hpp"
#include "security/versions.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace kestrova::security {
namespace {

using ordered = nlohmann::ordered_json;

// The fixed version for name@version, when a finding names one; the highest wins when several
// advisories hit the same package.
std::optional<std::string> target_for(const std::vector<Finding>& findings,
                                      std::string_view ecosystem, std::string_view name,
                                      std::string_view version) {
  std::optional<std::string> target;
  for (const auto& finding : findings) {
    if (finding.ecosystem != ecosystem || finding.package != name || finding.version != version ||
        !finding.fixed_version) {
      continue;
    }
    if (!target || compare_versions(*finding.fixed_version, *target) > 0) {
      target = finding.fixed_version;
    }
  }
  return target;
}

std::string bump_text(std::string_view name, std::string_view from, std::string_view to) {
  return std::string(name) + " " + std::string(from) + " → " + std::string(to);
}

void raise_entry(ordered& entry, const std::string& name, const std::vector<Finding>& findings,
                 std::vector<std::string>& bumps) {
  if (!entry.is_object() || !entry.contains("version") || !entry["version"].is_string()) return;
  const auto version = entry["version"].get<std::string>();
  const auto target = target_for(findings, "npm", name, version);
  if (!target) return;
  entry["version"] = *target;
  // The old download address and checksum belong to the old version; npm fills in new ones.
  entry.erase("resolved");
  entry.erase("integrity");
  bumps.push_back(bump_text(name, version, *target));
}

// Every entry of a v1 tree, each before its own dependencies, walked with a stack: the nesting
// is the file's to choose.
void raise_v1(ordered& dependencies, const std::vector<Finding>& findings,
              std::vector<std::string>& bumps) {
  std::vector<std::pair<ordered::iterator, ordered::iterator>> pending;
  if (dependencies.is_object()) pending.emplace_back(dependencies.begin(), dependencies.end());
  while (!pending.empty()) {
    auto& [next, end] = pending.back();
    if (next == end) {
      pending.pop_back();
      continue;
    }
    const std::string name = next.key();
    auto& entry = next.value();
    ++next;
    raise_entry(entry, name, findings, bumps);
    if (entry.is_object()) {
      if (const auto nested = entry.find("dependencies");
          nested != entry.end() && nested->is_object()) {
        pending.emplace_back(nested->begin(), nested->end());
      }
    }
  }
}

// Major, minor and patch of a version ("1.2" counts as 1.2.0; a suffix is ignored).
std::array<long, 3> numeric_parts(std::string_view version) {
  std::array<long, 3> parts{0, 0, 0};
  std::size_t at = 0;
  for (auto& part : parts) {
    if (at >= version.size() || !std::isdigit(static_cast<unsigned char>(version[at]))) break;
    long value = 0;
    while (at < version.size() && std::isdigit(static_cast<unsigned char>(version[at])) &&
           value < 1'000'000'000) {
      value = value * 10 + (version[at++] - '0');
    }
    part = value;
    if (at >= version.size() || version[at] != '.') break;
    ++at;
  }
  return parts;
}

constexpr const char* kDependencyKinds[] = {"dependencies", "devDependencies",
                                            "optionalDependencies", "peerDependencies"};

// Moves the ranges `raised` name in the dependency maps of `manifest` (package.json, or the
// lock's entry for the project itself).
void raise_ranges(ordered& manifest, const std::vector<RaisedPackage>& raised,
                  std::vector<std::string>& bumps, std::vector<std::string>& kept) {
  if (!manifest.is_object()) return;
  for (const char* kind : kDependencyKinds) {
    const auto map = manifest.find(kind);
    if (map == manifest.end() || !map->is_object()) continue;
    for (const auto& package : raised) {
      const auto entry = map->find(package.name);
      if (entry == map->end() || !entry->is_string()) continue;
      const auto range = entry->get<std::string>();
      if (const auto moved = raised_range(range, package.to)) {
        if (*moved == range) continue;
        *entry = *moved;
        bumps.push_back(package.name + " " + range + " → " + *moved);
      } else {
        kept.push_back(package.name + ": range \"" + range + "\" kept; check that it allows " +
                       package.to);
      }
    }
  }
}

// The project's own packages sit right under the top node_modules folder.
bool top_level(const std::string& path) {
  return path.starts_with("node_modules/") && path.find("/node_modules/") == std::string::npos;
}

std::optional<LockFileFix> raise_package_lock(std::string_view content,
                                              const std::vector<Finding>& findings) {
  auto parsed = parse_within_budget<ordered>(content, kLockFileJsonBudget);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto& lock = *parsed;
  LockFileFix fix;
  if (lock.contains("packages") && lock["packages"].is_object()) {
    for (auto& [path, entry] : lock["packages"].items()) {
      const auto marker = path.rfind("node_modules/");
      if (marker == std::string::npos) continue;
      const auto before = fix.bumps.size();
      const auto old_version = entry.is_object() ? entry.value("version", std::string()) : "";
      raise_entry(entry, path.substr(marker + 13), findings, fix.bumps);
      if (fix.bumps.size() > before && top_level(path)) {
        fix.direct.push_back({path.substr(13), old_version, entry["version"].get<std::string>()});
      }
    }
    // The lock keeps a copy of the manifest's ranges under "": it must agree with package.json.
    if (const auto root = lock["packages"].find(""); root != lock["packages"].end()) {
      // Its changes mirror package.json's and are reported there.
      std::vector<std::string> mirrored, kept;
      raise_ranges(*root, fix.direct, mirrored, kept);
    }
  }
  if (lock.contains("dependencies")) {
    auto& top = lock["dependencies"];
    std::map<std::string, std::string> before;
    if (top.is_object()) {
      for (const auto& [name, entry] : top.items()) {
        if (entry.is_object()) before[name] = entry.value("version", std::string());
      }
    }
    const auto counted = fix.bumps.size();
    raise_v1(top, findings, fix.bumps);
    // A v1 lock names no manifest copy; its top-level entries are what package.json asks for.
    if (fix.bumps.size() > counted && top.is_object() && !lock.contains("packages")) {
      for (const auto& [name, entry] : top.items()) {
        if (!entry.is_object()) continue;
        const auto now = entry.value("version", std::string());
        if (before.contains(name) && before[name] != now) {
          fix.direct.push_back({name, before[name], now});
        }
      }
    }
  }
  if (fix.bumps.empty()) return std::nullopt;
  // Keep the file's own ending: npm writes a final line feed, other tools may not.
  fix.content = dump_json(lock, 2) + (content.ends_with('\n') ? "\n" : "");
  return fix;
}

std::optional<LockFileFix> raise_requirements(std::string_view content,
                                              const std::vector<Finding>& findings) {
  LockFileFix fix;
  std::size_t at = 0;
  while (at <= content.size()) {
    const auto end = content.find('\n', at);
    std::string line(
        content.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    const auto pin = line.find("==");
    const auto comment = line.find('#');
    if (pin != std::string::npos && (comment == std::string::npos || pin < comment) &&
        !text::trim(line).starts_with("-")) {
      auto name = std::string(text::trim(std::string_view(line).substr(0, pin)));
      if (const auto extras = name.find('['); extras != std::string::npos) name.erase(extras);
      auto start = pin + 2;
      if (start < line.size() && line[start] == '=') ++start;
      while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
      auto stop = line.find_first_of(" \t;#,\\\r", start);
      if (stop == std::string::npos) stop = line.size();
      const auto version = line.substr(start, stop - start);
      const auto normalized = normalize_pypi_name(name);
      if (const auto target = target_for(findings, "PyPI", normalized, version)) {
        line.replace(start, stop - start, *target);
        fix.bumps.push_back(bump_text(name, version, *target));
      }
    }
    fix.content += line;
    if (end == std::string_view::npos) break;
    fix.content += '\n';
    at = end + 1;
  }
  if (fix.bumps.empty()) return std::nullopt;
  return fix;
}

}  // namespace

std::optional<std::string> raised_range(std::string_view range, std::string_view to) {
  const auto trimmed = text::trim(range);
  std::string_view op;
  if (!trimmed.empty() &&
      (trimmed.front() == '^' || trimmed.front() == '~' || trimmed.front() == '=')) {
    op = trimmed.substr(0, 1);
  }
  const auto base = trimmed.substr(op.size());
  // Only a plain version moves: digits and dots, with an optional pre-release or build suffix.
  if (base.empty() || !std::isdigit(static_cast<unsigned char>(base.front())) ||
      base.find_first_of(" |<>*xX,:/@") != std::string_view::npos) {
    return std::nullopt;
  }
  const auto from = numeric_parts(base);
  const auto fixed = numeric_parts(to);
  const bool at_least = compare_versions(to, base) >= 0;
  bool admits = compare_versions(to, base) == 0;
  if (op == "^") {
    admits = at_least && fixed[0] == from[0] &&
             (from[0] > 0 || (fixed[1] == from[1] && (from[1] > 0 || fixed[2] == from[2])));
  } else if (op == "~") {
    admits = at_least && fixed[0] == from[0] && fixed[1] == from[1];
  }
  // A range that already admits the fixed version, or a pin past it, stays as the user wrote it.
  if (admits || compare_versions(base, to) > 0) return std::string(range);
  return std::string(op) + std::string(to);
}

std::optional<LockFileFix> raise_manifest_ranges(std::string_view content,
                                                 const std::vector<RaisedPackage>& raised) {
  auto parsed = parse_within_budget<ordered>(content, kLockFileJsonBudget);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  LockFileFix fix;
  raise_ranges(*parsed, raised, fix.bumps, fix.kept);
  if (fix.bumps.empty() && fix.kept.empty()) return std::nullopt;
  // Keep the file's own indentation (two spaces unless its first member says otherwise).
  int indent = 2;
  char indent_char = ' ';
  if (const auto first = content.find("\n"); first != std::string_view::npos) {
    const auto line = content.substr(first + 1);
    const auto width = line.find_first_not_of(" \t");
    if (width != std::string_view::npos && width > 0) {
      indent = static_cast<int>(width);
      indent_char = line.front();
    }
  }
  fix.content = parsed->dump(indent, indent_char, false, ordered::error_handler_t::replace) +
                (content.ends_with('\n') ? "\n" : "");
  return fix;
}

std::optional<LockFileFix> raise_pinned_versions(std::string_view file, std::string_view content,
                                                 const std::vector<Finding>& findings) {
  if (file == "package-lock.json") return raise_package_lock(content, findings);
  if (file == "requirements.txt") return raise_requirements(content, findings);
  return std::nullopt;
}

}  // namespace kestrova::security
