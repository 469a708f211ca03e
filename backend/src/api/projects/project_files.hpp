#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

// What the backend does to a project's folder: scaffolding, the marker check before removal,
// and confining relative paths to the folder.
namespace kestrova::projects {

namespace fs = std::filesystem;

// Whether `dir` holds one of the markers a project folder has (_bmad/, _bmad-output/,
// AGENTS.md). Removal is refused without one so that a wrong path cannot wipe a home folder.
bool has_project_marker(const fs::path& dir);

// Removes `dir` and everything in it. Symbolic links are removed, never followed; `dir` itself
// must be a real directory with a marker.
Status purge_project_folder(const fs::path& dir);

struct ScaffoldInfo {
  std::string name;
  std::string preset;
  std::optional<std::string> client;
  std::optional<std::string> description;
};

using LogLine = std::function<void(const std::string&)>;

// Creates `dir` (which must be missing or an empty directory; its parent is created when
// missing) with the method's folders and marker files, reporting each step to `log`.
Status scaffold_project(const fs::path& dir, const ScaffoldInfo& info, const LogLine& log);

// `relative` inside `root`: refused when absolute, empty, holding "..", a NUL, or leading
// through a symbolic link out of `root` or to nowhere.
Result<fs::path> resolve_inside(const fs::path& root, std::string_view relative);

// A file name fit to store: anything but letters, digits, ".", "-" and "_" replaced by "_",
// leading dots dropped. nullopt when the name holds "/" or "\\", is "." or "..", or nothing
// usable is left.
std::optional<std::string> safe_file_name(std::string_view name);

}  // namespace kestrova::projects
