#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "kestrova/result.hpp"
#include "util/files.hpp"

// Opening paths inside a folder through its descriptor, so that a link swapped in after a
// check cannot lead the open outside: every step is taken by the kernel relative to a folder
// already held. Symbolic links are followed only while they stay inside (a relative target
// that does not climb out); an absolute target or a ".." above the folder fails with EXDEV.
// Failures are errno values.
namespace kestrova::files {

template <class T>
using ErrnoResult = Result<T, int>;

// The folder `path` itself, as a descriptor to resolve below (O_PATH, so any folder the user
// can reach works, whatever its read permission).
ErrnoResult<UniqueFd> open_folder(const std::string& path);

// Opens `relative` below `root` with `flags` (O_CLOEXEC added). An empty path or "." opens
// `root` itself again. Uses openat2(RESOLVE_BENEATH) where the kernel has it, else a walk of
// one O_NOFOLLOW openat per part that follows links itself.
ErrnoResult<UniqueFd> open_beneath(int root, std::string_view relative, int flags,
                                   mode_t mode = 0);
// The walk alone, as it runs where openat2 is missing.
ErrnoResult<UniqueFd> open_beneath_by_walk(int root, std::string_view relative, int flags,
                                           mode_t mode = 0);

// Where a file named by `relative` is to be written: its folder, held open, and its name in
// there. A link as the last part is followed to its target when that stays inside, so that a
// save changes the file the link names; folders on the way must exist.
struct Placement {
  UniqueFd folder;
  std::string name;
};
ErrnoResult<Placement> place_beneath(int root, std::string_view relative);

// Opens the folder `relative` below `root`, making each missing part (mode 0755) on the way.
ErrnoResult<UniqueFd> make_folders_beneath(int root, std::string_view relative);

}  // namespace kestrova::files
