/*
 * Does the disk work for project folders: scaffolding a new one with its _bmad layout and marker
 * files, removing a folder only when a marker shows it is a project, and confining client-supplied
 * relative paths and file names. scaffold_project writes the same markers that has_project_marker
 * looks for, so purge_project_folder accepts a folder it made. Failures come back as Error values
 * carrying a message, and the filesystem calls use their error_code forms.
 */
#include "api/projects/project_files.hpp"

#include <fstream>
#include <system_error>

namespace kestrova::projects {
namespace {

// Truncates any existing file. The stream state after close is the only check, so a failed open,
// write or close all become the same error.
Status write_new_file(const fs::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) return Error{"cannot write " + file.string()};
  return Done{};
}

std::string agents_md(const ScaffoldInfo& info) {
  std::string text = "# " + info.name + "\n\n";
  if (info.description) text += *info.description + "\n\n";
  text +=
      "Instructions for coding agents working in this project.\n\n"
      "- Planning artifacts (brief, PRD, architecture, epics) live in "
      "`_bmad-output/planning-artifacts/`.\n"
      "- Stories and implementation notes live in `_bmad-output/implementation-artifacts/`.\n"
      "- Stack preset: " +
      info.preset + ".\n";
  return text;
}

std::string config_yaml(const ScaffoldInfo& info) {
  // JSON strings are valid YAML scalars, and quoting them keeps user text from changing the
  // document's structure.
  auto quoted = [](const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    return out + "\"";
  };
  std::string text = "project_name: " + quoted(info.name) + "\n";
  text += "preset: " + quoted(info.preset) + "\n";
  if (info.client) text += "client: " + quoted(*info.client) + "\n";
  text += "output_folder: \"_bmad-output\"\n";
  return text;
}

}  // namespace

// Any one of the three markers is enough. symlink_status is used, so a link named _bmad that
// points at a directory does not count.
bool has_project_marker(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(dir / "_bmad", ec)) ||
         fs::is_directory(fs::symlink_status(dir / "_bmad-output", ec)) ||
         fs::is_regular_file(fs::symlink_status(dir / "AGENTS.md", ec));
}

Status purge_project_folder(const fs::path& dir) {
  std::error_code ec;
  if (!dir.is_absolute()) return Error{"project folder is not an absolute path"};
  const auto status = fs::symlink_status(dir, ec);
  // A missing folder, or one whose status cannot be read, is reported as already removed.
  if (ec || status.type() == fs::file_type::not_found) return Done{};  // nothing left to remove
  // A symbolic link to a directory is refused here, not followed.
  if (!fs::is_directory(status)) return Error{"project folder is not a directory"};
  if (!has_project_marker(dir)) return Error{"no project marker"};
  // remove_all removes symbolic links themselves and never descends through them.
  fs::remove_all(dir, ec);
  if (ec) return Error{"cannot remove project folder: " + ec.message()};
  return Done{};
}

Status scaffold_project(const fs::path& dir, const ScaffoldInfo& info, const LogLine& log) {
  std::error_code ec;
  // An existing path must be a real, empty directory. A link, a file or a non-empty directory is
  // refused with the same message.
  if (fs::exists(fs::symlink_status(dir, ec))) {
    if (!fs::is_directory(fs::symlink_status(dir, ec)) || !fs::is_empty(dir, ec) || ec) {
      return Error{"folder already exists and is not empty: " + dir.string()};
    }
    log("Using empty folder " + dir.string());
  } else {
    fs::create_directories(dir, ec);
    if (ec) return Error{"cannot create " + dir.string() + ": " + ec.message()};
    log("Created folder " + dir.string());
  }
  // Listed parent first, because create_directory makes only one level, so "_bmad" must exist
  // before "_bmad/core".
  for (const char* sub : {"_bmad", "_bmad/core", "_bmad-output", "_bmad-output/planning-artifacts",
                          "_bmad-output/implementation-artifacts", "docs"}) {
    fs::create_directory(dir / sub, ec);
    if (ec) return Error{std::string("cannot create ") + sub + ": " + ec.message()};
    log(std::string("Created ") + sub + "/");
  }
  // config.yaml goes into _bmad/core, which was made above. The first failed write returns at
  // once, and files written before it stay in place.
  const std::pair<const char*, std::string> files[] = {
      {"_bmad/core/config.yaml", config_yaml(info)},
      {"AGENTS.md", agents_md(info)},
      {"docs/.gitkeep", ""},
  };
  for (const auto& [name, content] : files) {
    if (auto written = write_new_file(dir / name, content); !written) return written;
    log(std::string("Wrote ") + name);
  }
  log("Project " + info.name + " is ready (preset " + info.preset + ")");
  return Done{};
}

Result<fs::path> resolve_inside(const fs::path& root, std::string_view relative) {
  // An empty path would name the root itself; both cases are refused before any disk access.
  if (relative.empty() || relative.find('\0') != std::string_view::npos) {
    return Error{"path required"};
  }
  const fs::path rel(relative);
  // has_root_name catches forms such as "C:x" on platforms that have root names.
  if (rel.is_absolute() || rel.has_root_name()) return Error{"path must be relative"};
  for (const auto& part : rel) {
    // Any ".." component is refused outright, even in "a/../b", which would stay inside.
    if (part == "..") return Error{"path escapes the project folder"};
  }
  std::error_code ec;
  const auto base = fs::weakly_canonical(root, ec);
  if (ec) return Error{"project folder unavailable"};
  const auto full = fs::weakly_canonical(base / rel, ec);
  if (ec) return Error{"path unavailable"};
  // Existing parts are resolved through their links: a link that points out is refused.
  auto [end, tail] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (end != base.end()) return Error{"path escapes the project folder"};
  // A link whose target does not exist is left unresolved, and writing through it would create
  // its target wherever it points: refuse any link still on the way.
  auto walked = base;
  // Walks only the components past `base` and stops at the first one that does not exist, since
  // nothing below it is on disk.
  for (auto part = tail; part != full.end(); ++part) {
    walked /= *part;
    const auto status = fs::symlink_status(walked, ec);
    if (fs::is_symlink(status)) return Error{"path leads through a broken link"};
    if (ec || !fs::exists(status)) break;
  }
  return full;
}

std::optional<std::string> safe_file_name(std::string_view name) {
  // A name carrying a directory part tries to place the file elsewhere: refuse, do not guess.
  if (name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  std::string safe;
  for (const char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    safe += kept ? c : '_';
  }
  while (!safe.empty() && safe.front() == '.') safe.erase(0, 1);  // no hidden files
  // The 200-character limit applies after the replacement and the dot removal.
  if (safe.empty() || safe.size() > 200) return std::nullopt;
  return safe;
}

}  // namespace kestrova::projects
