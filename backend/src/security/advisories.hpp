#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/result.hpp"
#include "security/findings.hpp"
#include "security/lockfiles.hpp"

// The offline advisory database: records in the OSV JSON format, read from a file. The build
// ships a small one inside the program; KESTROVA_ADVISORY_DB names a file to use instead.
namespace kestrova::security {

struct Range {
  std::string introduced;  // "0" for every earlier version
  std::optional<std::string> fixed;
  std::optional<std::string> last_affected;
};

struct Affected {
  std::string ecosystem;  // as OSV spells it: npm, PyPI, Go, crates.io
  std::string name;
  std::vector<Range> ranges;             // SEMVER and ECOSYSTEM ranges; GIT ranges are skipped
  std::vector<std::string> versions;     // exact versions listed by the advisory
};

struct Advisory {
  std::string id;
  std::string cve_id;
  std::string title;
  std::string severity;  // normalized
  std::vector<Affected> affected;
};

// An OSV record, an array of them, or {"vulns": [...]}. Records that are not objects or lack an
// id are skipped; anything that is not JSON is an error.
Result<std::vector<Advisory>> parse_advisories(std::string_view json_text);

// The shipped database.
std::string_view builtin_advisories();

// The database named by KESTROVA_ADVISORY_DB when set, else the shipped one.
Result<std::vector<Advisory>> load_advisories(const std::optional<std::filesystem::path>& file);

// Whether `version` is one of the advisory's affected versions of `affected`.
bool affects(const Affected& affected, std::string_view version);

// The findings for one locked dependency.
std::vector<Finding> match(const std::vector<Advisory>& advisories, const Dependency& dependency);

}  // namespace kestrova::security
