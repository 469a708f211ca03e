#include "security/advisories.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "security/versions.hpp"
#include "util/json.hpp"

namespace kestrova::security {
namespace {

using nlohmann::json;

// GitHub's advisories say it in words; a CVSS score in `severity` is a vector we do not score,
// so without words the severity stays unknown.
std::string severity_of(const json& record) {
  if (const auto specific = record.find("database_specific");
      specific != record.end() && specific->is_object()) {
    if (auto words = normalize_severity(string_field(*specific, "severity")); words != "unknown") {
      return words;
    }
  }
  if (const auto list = record.find("severity"); list != record.end() && list->is_array()) {
    for (const auto& entry : *list) {
      if (!entry.is_object()) continue;
      // Some databases put a plain base score here.
      const auto score = string_field(entry, "score");
      char* end = nullptr;
      const double value = std::strtod(score.c_str(), &end);
      if (!score.empty() && end && *end == '\0') return severity_of_score(value);
    }
  }
  return "unknown";
}

Affected affected_of(const json& entry) {
  Affected affected;
  if (const auto package = entry.find("package"); package != entry.end() && package->is_object()) {
    affected.ecosystem = string_field(*package, "ecosystem");
    affected.name = string_field(*package, "name");
  }
  if (const auto ranges = entry.find("ranges"); ranges != entry.end() && ranges->is_array()) {
    for (const auto& range : *ranges) {
      if (!range.is_object() || string_field(range, "type") == "GIT") continue;
      const auto events = range.find("events");
      if (events == range.end() || !events->is_array()) continue;
      // Events come in order: each "introduced" opens a range that the next fixed or
      // last_affected closes.
      std::optional<Range> open;
      for (const auto& event : *events) {
        if (!event.is_object()) continue;
        if (event.contains("introduced")) {
          if (open) affected.ranges.push_back(*open);
          open = Range{string_field(event, "introduced"), std::nullopt, std::nullopt};
        } else if (open && event.contains("fixed")) {
          open->fixed = string_field(event, "fixed");
          affected.ranges.push_back(*open);
          open.reset();
        } else if (open && event.contains("last_affected")) {
          open->last_affected = string_field(event, "last_affected");
          affected.ranges.push_back(*open);
          open.reset();
        }
      }
      if (open) affected.ranges.push_back(*open);
    }
  }
  if (const auto versions = entry.find("versions"); versions != entry.end() && versions->is_array()) {
    for (const auto& version : *versions) {
      if (version.is_string()) affected.versions.push_back(version.get<std::string>());
    }
  }
  return affected;
}

std::optional<Advisory> advisory_of(const json& record) {
  if (!record.is_object()) return std::nullopt;
  Advisory advisory;
  advisory.id = string_field(record, "id");
  if (advisory.id.empty()) return std::nullopt;
  advisory.cve_id = advisory.id.rfind("CVE-", 0) == 0 ? advisory.id : "";
  if (const auto aliases = record.find("aliases"); aliases != record.end() && aliases->is_array()) {
    for (const auto& alias : *aliases) {
      if (advisory.cve_id.empty() && alias.is_string() &&
          alias.get_ref<const std::string&>().rfind("CVE-", 0) == 0) {
        advisory.cve_id = alias.get<std::string>();
      }
    }
  }
  if (advisory.cve_id.empty()) advisory.cve_id = advisory.id;
  advisory.title = string_field(record, "summary");
  if (advisory.title.empty()) advisory.title = string_field(record, "details").substr(0, 200);
  advisory.severity = severity_of(record);
  if (const auto affected = record.find("affected"); affected != record.end() && affected->is_array()) {
    for (const auto& entry : *affected) {
      if (entry.is_object()) advisory.affected.push_back(affected_of(entry));
    }
  }
  return advisory;
}

bool same_package(const Affected& affected, const Dependency& dependency) {
  if (affected.ecosystem != dependency.ecosystem) return false;
  if (affected.ecosystem != "PyPI") return affected.name == dependency.name;
  // The lock file's names are normalized already; an advisory may spell them otherwise.
  auto normalized = std::string();
  for (const char c : affected.name) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    normalized += lower == '_' || lower == '.' ? '-' : lower;
  }
  return normalized == dependency.name;
}

// The first fixed version above `version`, for the remediation.
std::optional<std::string> fix_for(const Affected& affected, std::string_view version) {
  for (const auto& range : affected.ranges) {
    if (range.fixed && compare_versions(version, *range.fixed) < 0) return range.fixed;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<Advisory>> parse_advisories(std::string_view json_text) {
  const auto root = json::parse(json_text, nullptr, false);
  if (root.is_discarded()) return Error{"the advisory database is not valid JSON"};
  const json* records = &root;
  if (root.is_object() && root.contains("vulns")) records = &root["vulns"];
  std::vector<Advisory> advisories;
  if (records->is_array()) {
    for (const auto& record : *records) {
      if (auto advisory = advisory_of(record)) advisories.push_back(std::move(*advisory));
    }
  } else if (auto advisory = advisory_of(*records)) {
    advisories.push_back(std::move(*advisory));
  }
  return advisories;
}

Result<std::vector<Advisory>> load_advisories(const std::optional<std::filesystem::path>& file) {
  if (!file) return parse_advisories(builtin_advisories());
  std::ifstream in(*file, std::ios::binary);
  if (!in) return Error{"cannot read the advisory database " + file->string()};
  std::stringstream text;
  text << in.rdbuf();
  return parse_advisories(text.str());
}

bool affects(const Affected& affected, std::string_view version) {
  for (const auto& listed : affected.versions) {
    if (listed == version) return true;
  }
  for (const auto& range : affected.ranges) {
    if (range.introduced != "0" && !range.introduced.empty() &&
        compare_versions(version, range.introduced) < 0) {
      continue;
    }
    if (range.fixed && compare_versions(version, *range.fixed) >= 0) continue;
    if (range.last_affected && compare_versions(version, *range.last_affected) > 0) continue;
    return true;
  }
  return false;
}

std::vector<Finding> match(const std::vector<Advisory>& advisories, const Dependency& dependency) {
  std::vector<Finding> found;
  for (const auto& advisory : advisories) {
    for (const auto& affected : advisory.affected) {
      if (!same_package(affected, dependency) || !affects(affected, dependency.version)) continue;
      Finding finding;
      finding.severity = advisory.severity;
      finding.package = dependency.name;
      finding.version = dependency.version;
      finding.ecosystem = dependency.ecosystem;
      finding.id = advisory.id;
      finding.cve_id = advisory.cve_id;
      finding.title = advisory.title;
      finding.fixed_version = fix_for(affected, dependency.version);
      finding.source = dependency.source;
      found.push_back(std::move(finding));
      break;  // one finding per advisory
    }
  }
  return found;
}

}  // namespace kestrova::security
