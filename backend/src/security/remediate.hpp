#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "security/findings.hpp"

// The agent's offline remediation: raise each vulnerable pinned version in a lock file to the
// version its advisory says is fixed. Lock files of other formats are left to the user.
namespace kestrova::security {

// A package the project names itself (not one pulled in by another) that was raised.
struct RaisedPackage {
  std::string name;
  std::string from;
  std::string to;
};

struct LockFileFix {
  std::string content;             // the whole new file
  std::vector<std::string> bumps;  // "lodash 4.17.20 → 4.17.21", one per change
  // The project's own dependencies among them, whose ranges its manifest must follow.
  std::vector<RaisedPackage> direct;
  // What was left as written, for the user to check ("lodash: range \">=4 <5\" kept").
  std::vector<std::string> kept;
};

// The new text of `file` (a lock file name such as "package-lock.json") with the findings'
// packages raised to their fixed versions; nullopt when nothing in it can be raised or the
// file cannot be read as its format.
std::optional<LockFileFix> raise_pinned_versions(std::string_view file, std::string_view content,
                                                 const std::vector<Finding>& findings);

// package.json with the ranges of `raised` moved to their new versions, so that the next
// install resolves what the lock now holds. A plain pin or a "^", "~" or "=" range moves with its
// operator; any other range is kept and named in `kept`. nullopt when nothing changes.
std::optional<LockFileFix> raise_manifest_ranges(std::string_view content,
                                                 const std::vector<RaisedPackage>& raised);

// The range `range` moved up to `to`, or nullopt when it is not one that can move
// safely (a compound range, a tag, an address).
std::optional<std::string> raised_range(std::string_view range, std::string_view to);

}  // namespace kestrova::security
