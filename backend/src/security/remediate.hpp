#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "security/findings.hpp"

// The agent's offline remediation: raise each vulnerable pinned version in a lock file to the
// version its advisory says is fixed. Lock files of other formats are left to the user.
namespace kestrova::security {

struct LockFileFix {
  std::string content;             // the whole new file
  std::vector<std::string> bumps;  // "lodash 4.17.20 → 4.17.21", one per change
};

// The new text of `file` (a lock file name such as "package-lock.json") with the findings'
// packages raised to their fixed versions; nullopt when nothing in it can be raised or the
// file cannot be read as its format.
std::optional<LockFileFix> raise_pinned_versions(std::string_view file, std::string_view content,
                                                 const std::vector<Finding>& findings);

}  // namespace kestrova::security
