/*
 * Gives the agent's file tools a view of one project folder: listing, reading with a short
 * preview, and writing whole files. Every path is first checked by shape_error, then opened
 * relative to a descriptor of the project folder through the files helpers rather than joined to
 * root as text. read_file builds on read_text; write_file makes missing folders, checks the target
 * with writable_mode, keeps the old text for its outcome and replaces the file. Listings walk the
 * tree from root with std::filesystem.
 */
#include "agent/tools/confined_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "projects/project_files.hpp"
#include "util/beneath.hpp"
#include "util/file_replace.hpp"
#include "util/files.hpp"

namespace kestrova::agent::tools::confined {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPreviewLines = 20;

// What an errno on the way to a file means to the agent.
Error open_error(int code, std::string_view path) {
  // EXDEV and ELOOP both reach the agent as an escape from the project folder; any other code
  // becomes the path with the system's message.
  if (code == EXDEV || code == ELOOP) return Error{"path escapes the project folder"};
  return Error{std::string(path) + ": " + std::strerror(code)};
}

// The shape of a path the agent may name: relative, inside, without NUL.
std::optional<Error> shape_error(std::string_view path) {
  // An embedded NUL would cut the name short once passed to C calls, so it is refused like an
  // empty path.
  if (path.empty() || path.find('\0') != std::string_view::npos) return Error{"path required"};
  if (path.front() == '/') return Error{"path must be relative"};
  // Any ".." component is refused, even one that stays inside such as a/../b; "." components pass.
  for (const auto& part : fs::path(path)) {
    if (part == "..") return Error{"path escapes the project folder"};
  }
  return std::nullopt;
}

Result<files::UniqueFd> project_folder(const fs::path& root) {
  auto fd = files::open_folder(root.string());
  if (!fd) return Error{"the project folder is missing"};
  return std::move(*fd);
}

// Named in a listing but not entered: large, generated or not the project's own.
const std::set<std::string> kNotEntered{".git",  "node_modules", ".venv",       "venv", "target",
                                        "build", "dist",         "__pycache__", ".hg",  ".svn"};

void collect(const fs::path& dir, const std::string& prefix, std::size_t depth,
             std::vector<std::string>& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // Errors end the reading silently: an unreadable folder lists what was read before the error,
  // possibly nothing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  // Sorting by name keeps listings in the same order from call to call.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    const auto name = entry.path().filename().string();
    std::error_code kind;
    // A link is listed as itself: its target may be missing or outside the project.
    const bool folder = !entry.is_symlink(kind) && entry.is_directory(kind);
    out.push_back(prefix + name + (folder ? "/" : ""));
    // depth counts the levels listed: 0 or 1 lists only dir itself, 2 adds one level, giving
    // "src/" and "src/a.cpp" but not "src/x/y". Folders in kNotEntered still appear with their
    // slash.
    if (folder && depth > 1 && !kNotEntered.contains(name)) {
      collect(entry.path(), prefix + name + "/", depth - 1, out);
    }
  }
}

// The mode a replaced file keeps, or an error when the name must not be written through.
Result<unsigned> writable_mode(int folder, const std::string& name, std::string_view path) {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW inspects the name itself, so a link is seen as a link and not as its
  // target.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing name is a new file and gets 0644.
    if (errno == ENOENT) return 0644u;
    return Error{std::string(path) + ": " + std::strerror(errno)};
  }
  if (S_ISLNK(info.st_mode)) return Error{std::string(path) + ": is a symbolic link"};
  if (!S_ISREG(info.st_mode)) return Error{std::string(path) + ": not a regular file"};
  if (info.st_nlink > 1) return Error{std::string(path) + ": has other hard links"};
  // All permission bits are kept, setuid, setgid and sticky included: a 0755 script stays 0755.
  return static_cast<unsigned>(info.st_mode & 07777);
}

}  // namespace

Result<std::string> list_files(const fs::path& root, std::size_t depth, std::size_t limit) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return Error{"the project folder is missing"};
  std::vector<std::string> entries;
  collect(root, "", depth, entries);
  std::string text;
  // Only the first limit entries are printed; with 25 entries and limit 20 the text ends in "… 5
  // more".
  for (std::size_t i = 0; i < entries.size() && i < limit; ++i) text += entries[i] + "\n";
  if (entries.size() > limit) {
    text += "… " + std::to_string(entries.size() - limit) + " more\n";
  }
  return text;
}

std::string first_lines(std::string_view text, std::size_t lines) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < lines; ++n) {
    const auto end = text.find('\n', at);
    if (end == std::string_view::npos) return std::string(text);
    at = end + 1;
  }
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + "…";
}

Result<std::optional<std::string>> read_text(const fs::path& root, std::string_view path) {
  if (auto bad = shape_error(path)) return std::move(*bad);
  auto project = project_folder(root);
  if (!project) return std::move(project).error();
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer.
  auto fd = files::open_beneath(project->get(), path, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    // A missing file is an empty optional rather than an error, so callers can tell absence from
    // failure.
    if (fd.error() == ENOENT) return std::optional<std::string>();
    return open_error(fd.error(), path);
  }
  auto text = files::read_open_file(fd->get(), path, kMaxFileBytes);
  if (!text) return std::move(text).error();
  return std::optional<std::string>(std::move(*text));
}

Result<ReadOutcome> read_file(const fs::path& root, std::string_view path) {
  auto text = read_text(root, path);
  if (!text) return std::move(text).error();
  if (!*text) return Error{std::string(path) + ": no such file"};
  // The size is that of the full text, while the preview holds at most kPreviewLines lines.
  return ReadOutcome{std::string(path), first_lines(**text, kPreviewLines), (*text)->size()};
}

Result<WriteOutcome> write_file(const fs::path& root, std::string_view path,
                                std::string_view content) {
  // The size check comes before any folder is made.
  if (content.size() > kMaxFileBytes) return Error{"content too large"};
  if (auto bad = shape_error(path)) return std::move(*bad);
  const fs::path relative(path);
  const auto name = relative.filename().string();
  // "dir/" has an empty filename and "dir/." has "."; neither names a file.
  if (name.empty() || name == ".") return Error{std::string(path) + ": must name a file"};
  auto project = project_folder(root);
  if (!project) return std::move(project).error();
  // Computed before the folders below are made, so it reflects the tree as it was before this
  // write.
  auto new_parts = kestrova::projects::missing_parts(root, relative);
  // Every folder on the way is made and opened below the project's own descriptor, and the
  // file is written in the one reached: nothing is looked up by path again.
  auto folder = files::make_folders_beneath(project->get(), relative.parent_path().string());
  if (!folder) {
    if (folder.error() == EXDEV || folder.error() == ELOOP) return open_error(folder.error(), path);
    return Error{std::string(path) + ": cannot create its folder"};
  }
  // The name is checked before its old content is read, so a link or special file stops the write
  // here.
  auto mode = writable_mode(folder->get(), name, path);
  if (!mode) return std::move(mode).error();
  std::optional<std::string> before;
  if (files::UniqueFd old(
          ::openat(folder->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      old) {
    auto text = files::read_open_file(old.get(), path, kMaxFileBytes);
    if (!text) return std::move(text).error();
    before = std::move(*text);
  } else if (errno != ENOENT) {
    return open_error(errno, path);
  }
  // The new content gets the mode kept from the old file, or 0644 for a new one.
  if (files::replace_file_at(folder->get(), name, content, *mode) != 0) {
    return Error{std::string(path) + ": cannot write the file"};
  }
  // A new file reports empty before text and created true; an existing empty file also has empty
  // before text but created false.
  return WriteOutcome{std::string(path), before.value_or(""), std::string(content),
                      !before.has_value(), std::move(new_parts)};
}

}  // namespace kestrova::agent::tools::confined
