#pragma once

#include <filesystem>
#include <string_view>

#include "kestrova/result.hpp"

// Puts a new version of the app in place of the installation folder. The new
// tree is unpacked beside the installation (same file system), swapped in
// with renames, and the previous tree is kept beside it as
// "<folder>.previous" until the new version has started.
namespace kestrova::updater {

std::filesystem::path previous_dir_of(const std::filesystem::path& install_dir);

// Unpacks a tar archive (gzip or not) into `into`, an existing empty folder.
// Entries must stay inside it: absolute paths, "..", links leading out and
// special files are refused.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& into);

// Swaps `staged` in as `install_dir`; the tree that was there moves to
// previous_dir_of(install_dir). On failure the installation is as before.
Status swap_in(const std::filesystem::path& staged, const std::filesystem::path& install_dir);

// Puts the previous tree back in place (when the new version cannot start).
Status restore_previous(const std::filesystem::path& install_dir);

// Removes the previous tree, once the new version runs.
void discard_previous(const std::filesystem::path& install_dir);

}  // namespace kestrova::updater
