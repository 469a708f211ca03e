#include "agent/file_tools.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "api/projects/project_files.hpp"
#include "util/file_replace.hpp"

namespace kestrova::agent::file_tools {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPreviewLines = 20;

// The file's text, nullopt when it does not exist.
Result<std::optional<std::string>> read_text(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return std::optional<std::string>();
  if (!fs::is_regular_file(status)) return Error{"not a regular file"};
  if (fs::file_size(file, ec) > kMaxFileBytes || ec) return Error{"file too large to read"};
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"cannot open the file"};
  std::ostringstream text;
  text << in.rdbuf();
  return std::optional(text.str());
}

// Named in a listing but not entered: large, generated or not the project's own.
const std::set<std::string> kNotEntered{".git", "node_modules", ".venv", "venv", "target",
                                        "build", "dist", "__pycache__", ".hg", ".svn"};

void collect(const fs::path& dir, const std::string& prefix, std::size_t depth,
             std::vector<std::string>& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    const auto name = entry.path().filename().string();
    std::error_code kind;
    // A link is listed as itself: its target may be missing or outside the project.
    const bool folder = !entry.is_symlink(kind) && entry.is_directory(kind);
    out.push_back(prefix + name + (folder ? "/" : ""));
    if (folder && depth > 1 && !kNotEntered.contains(name)) {
      collect(entry.path(), prefix + name + "/", depth - 1, out);
    }
  }
}

// The mode a replaced file keeps, or an error when the name must not be written through.
Result<unsigned> writable_mode(const fs::path& file, std::string_view path) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) {
    if (errno == ENOENT) return 0644u;
    return Error{std::string(path) + ": " + std::strerror(errno)};
  }
  if (S_ISLNK(info.st_mode)) return Error{std::string(path) + ": is a symbolic link"};
  if (!S_ISREG(info.st_mode)) return Error{std::string(path) + ": not a regular file"};
  if (info.st_nlink > 1) return Error{std::string(path) + ": has other hard links"};
  return static_cast<unsigned>(info.st_mode & 07777);
}

}  // namespace

Result<std::string> list_files(const fs::path& root, std::size_t depth, std::size_t limit) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return Error{"the project folder is missing"};
  std::vector<std::string> entries;
  collect(root, "", depth, entries);
  std::string text;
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

Result<ReadOutcome> read_file(const fs::path& root, std::string_view path) {
  auto file = api::projects::resolve_inside(root, path);
  if (!file) return std::move(file).error();
  auto text = read_text(*file);
  if (!text) return Error{std::string(path) + ": " + text.error().message};
  if (!*text) return Error{std::string(path) + ": no such file"};
  return ReadOutcome{std::string(path), first_lines(**text, kPreviewLines), (*text)->size()};
}

Result<WriteOutcome> write_file(const fs::path& root, std::string_view path,
                                std::string_view content) {
  if (content.size() > kMaxFileBytes) return Error{"content too large"};
  auto file = api::projects::resolve_inside(root, path);
  if (!file) return std::move(file).error();
  // The name as asked, too: a link there that points nowhere yet is not resolved above.
  if (auto asked = writable_mode(root / fs::path(path), path); !asked) {
    return std::move(asked).error();
  }
  auto mode = writable_mode(*file, path);
  if (!mode) return std::move(mode).error();
  auto before = read_text(*file);
  if (!before) return Error{std::string(path) + ": " + before.error().message};
  auto new_parts = api::projects::missing_parts(root, fs::path(path));
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  if (ec) return Error{std::string(path) + ": cannot create its folder"};
  // The folders just made could have been swapped for a link meanwhile: check again.
  auto again = api::projects::resolve_inside(root, path);
  if (!again || *again != *file) return Error{"path escapes the project folder"};
  if (auto written = files::replace_file(*file, content, *mode); !written) {
    return Error{std::string(path) + ": cannot write the file"};
  }
  return WriteOutcome{std::string(path), before->value_or(""), std::string(content),
                      !before->has_value(), std::move(new_parts)};
}

}  // namespace kestrova::agent::file_tools
