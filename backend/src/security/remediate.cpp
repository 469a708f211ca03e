#include "security/remediate.hpp"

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
      raise_entry(entry, path.substr(marker + 13), findings, fix.bumps);
    }
  }
  if (lock.contains("dependencies")) raise_v1(lock["dependencies"], findings, fix.bumps);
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
    std::string line(content.substr(at, end == std::string_view::npos ? std::string_view::npos
                                                                      : end - at));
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

std::optional<LockFileFix> raise_pinned_versions(std::string_view file, std::string_view content,
                                                 const std::vector<Finding>& findings) {
  if (file == "package-lock.json") return raise_package_lock(content, findings);
  if (file == "requirements.txt") return raise_requirements(content, findings);
  return std::nullopt;
}

}  // namespace kestrova::security
