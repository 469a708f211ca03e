#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/result.hpp"

// The agent's file tools, confined to the project folder: a path that leaves it (absolute, "..",
// a link pointing out) is refused before anything is read or written.
namespace kestrova::agent::tools::confined {

struct ReadOutcome {
  std::string path;     // as asked, relative to the project
  std::string preview;  // the first lines
  std::size_t bytes = 0;
};

struct WriteOutcome {
  std::string path;
  std::string before;  // empty for a new file
  std::string after;
  bool created = false;
  // The parts of the path that did not exist before: folders made for it, and the file.
  std::vector<std::string> new_parts;
};

inline constexpr std::size_t kMaxFileBytes = 2 * 1024 * 1024;

Result<ReadOutcome> read_file(const std::filesystem::path& root, std::string_view path);

// The whole text of `path`, or nothing when no file is there.
Result<std::optional<std::string>> read_text(const std::filesystem::path& root,
                                             std::string_view path);

// Replaces the file with `content` (creating parent folders) and returns the texts before and
// after. The new text goes to a temporary file that is renamed over the old one, so a failed
// write (a full disk) leaves the old file whole; the file keeps its mode. A symbolic link or a
// file with other hard links is refused: writing it would change a file elsewhere.
Result<WriteOutcome> write_file(const std::filesystem::path& root, std::string_view path,
                                std::string_view content);

// The project's entries down to `depth` folders, one per line, folders with a trailing "/",
// sorted; version-control and dependency folders are named but not entered, and links are
// listed, never followed. At most `limit` lines, then a line counting the rest.
Result<std::string> list_files(const std::filesystem::path& root, std::size_t depth,
                               std::size_t limit);

// The first `lines` lines of `text`, with a note when more follow.
std::string first_lines(std::string_view text, std::size_t lines);

}  // namespace kestrova::agent::tools::confined
