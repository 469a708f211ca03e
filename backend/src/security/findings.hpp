#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One finding of a security scan, and the severities it is ranked by.
namespace kestrova::security {

// "critical", "high", "medium", "low" or "unknown".
std::string normalize_severity(std::string_view text);
// 4 critical .. 1 low, 0 unknown.
int severity_rank(std::string_view severity);
// A CVSS base score ("7.5") as a severity band.
std::string severity_of_score(double score);

struct Finding {
  std::string severity;  // normalized
  std::string package;
  std::string version;
  std::string ecosystem;
  std::string id;      // the advisory's own id
  std::string cve_id;  // the first CVE alias, else the id
  std::string title;
  std::string detector = "dependencies";
  std::optional<std::string> fixed_version;
  std::string source;  // the lock file it came from, relative to the project
};

nlohmann::json to_json(const Finding& finding);

}  // namespace kestrova::security
