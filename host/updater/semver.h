#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Semantic versions, ordered by their precedence: numeric core first, then a
// release above any of its pre-releases, pre-release identifiers compared one
// by one (numbers numerically and below words). Build metadata is ignored.
namespace kestrova::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;
};

// "1.2.3", "v1.2.3-rc.1+build.5"; nullopt for anything else.
std::optional<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace kestrova::updater
