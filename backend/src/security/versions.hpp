#pragma once

#include <string_view>

// Version order for the ecosystems we read lock files of (npm and Cargo semver, PyPI, Go
// modules). Dotted numbers compare numerically; a pre-release ("-rc.1", "a1", "b2", "rc1", "dev")
// sorts before its release. Good enough to place an exact pinned version inside an advisory's
// ranges, which is all the offline scan asks of it.
namespace kestrova::security {

// <0, 0 or >0 as a is before, equal to or after b. A leading "v" (Go) is ignored, and so is
// build metadata after "+".
int compare_versions(std::string_view a, std::string_view b);

}  // namespace kestrova::security
