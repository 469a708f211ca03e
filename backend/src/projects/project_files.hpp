#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/result.hpp"

// What the backend does to a project's folder: scaffolding, the marker check before removal,
// and confining relative paths to the folder.
namespace kestrova::projects {

namespace fs = std::filesystem;

// Whether `dir` holds one of the markers a project folder has (_bmad/, _bmad-output/,
// AGENTS.md). Removal is refused without one so that a wrong path cannot wipe a home folder.
bool has_project_marker(const fs::path& dir);

// Removes `dir` and everything in it. Symbolic links are removed, never followed; `dir` itself
// must be a real directory with a marker. Only for a folder the backend made itself.
Status purge_project_folder(const fs::path& dir);

// Removes what the backend added to a folder it did not make, given as the relative paths it
// created, and nothing else: files and links go; a folder goes only when it is empty by then,
// except Kestrova's own top-level folders (_bmad/, _bmad-output/, uploads/), which go with all
// they hold. An entry reached through a symbolic link is skipped. Answers the entries removed,
// sorted.
std::vector<std::string> remove_entries(const fs::path& root,
                                        const std::vector<std::string>& entries);

// The parts of `relative` (as relative paths, outermost first) that do not exist in `root` yet:
// what a write there will create.
std::vector<std::string> missing_parts(const fs::path& root, const fs::path& relative);

// The folder a creation works in. Made with an exclusive mkdir it is ours (`owned`) and may be
// removed whole; an empty folder that was already there is only borrowed.
struct FolderClaim {
  fs::path dir;
  bool owned = false;
  std::vector<fs::path> made_parents;  // missing parents made on the way, outermost first
};

// Claims `dir`: makes it (and missing parents), or takes an existing empty directory. Anything
// else (files in it, a link, a file) is refused.
Result<FolderClaim> claim_folder(const fs::path& dir);

// Undoes a claim after a failure or a cancel: an owned folder goes whole, a borrowed one loses
// only `entries`; parents made on the way go when they are empty.
void release_folder(const FolderClaim& claim, const std::vector<std::string>& entries);

struct ScaffoldInfo {
  std::string name;
  std::string preset;
  std::optional<std::string> client;
  std::optional<std::string> description;
};

using LogLine = std::function<void(const std::string&)>;
using StopCheck = std::function<bool()>;

// Fills the claimed, empty `dir` with the method's folders and marker files, reporting each
// step to `log`. Stops with an error when `stopped` says so. `created` receives each top-level
// entry as it is made, so that a failed or stopped scaffold can be undone.
Status scaffold_project(const fs::path& dir, const ScaffoldInfo& info, const LogLine& log,
                        const StopCheck& stopped, std::vector<std::string>& created);

// `relative` inside `root`: refused when absolute, empty, holding "..", a NUL, or leading
// through a symbolic link out of `root` or to nowhere.
Result<fs::path> resolve_inside(const fs::path& root, std::string_view relative);

// A file name fit to store: anything but letters, digits, ".", "-" and "_" replaced by "_",
// leading dots dropped. nullopt when the name holds "/" or "\\", is "." or "..", or nothing
// usable is left.
std::optional<std::string> safe_file_name(std::string_view name);

}  // namespace kestrova::projects
