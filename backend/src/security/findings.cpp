#include "security/findings.hpp"

#include <cctype>

#include "util/json.hpp"
#include "util/text.hpp"

namespace kestrova::security {

std::string normalize_severity(std::string_view text) {
  std::string lower;
  for (const char c : text::trim(text)) {
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (lower == "critical" || lower == "high" || lower == "medium" || lower == "low") return lower;
  if (lower == "moderate") return "medium";
  return "unknown";
}

int severity_rank(std::string_view severity) {
  if (severity == "critical") return 4;
  if (severity == "high") return 3;
  if (severity == "medium") return 2;
  if (severity == "low") return 1;
  return 0;
}

std::string severity_of_score(double score) {
  if (score >= 9.0) return "critical";
  if (score >= 7.0) return "high";
  if (score >= 4.0) return "medium";
  if (score > 0.0) return "low";
  return "unknown";
}

nlohmann::json to_json(const Finding& finding) {
  return {{"severity", finding.severity},   {"package", finding.package},
          {"version", finding.version},     {"ecosystem", finding.ecosystem},
          {"id", finding.id},               {"cve_id", finding.cve_id},
          {"title", finding.title},         {"detector", finding.detector},
          {"fixed_version", or_null(finding.fixed_version)}, {"source", finding.source}};
}

}  // namespace kestrova::security
