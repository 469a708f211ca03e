#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Tab completion of the word at the end of a terminal-mode line.
namespace kestrova::terminal {

// What kind of word is being completed, from the line it ends (when known).
enum class WordKind { command, git_subcommand, git_ref_or_file, file };

WordKind classify_word(std::optional<std::string_view> line, std::string_view partial);

// Candidates for `partial` in `cwd`, sorted, without repeats, at most `limit`. Folders end in
// "/". Bash's compgen does the work when it is installed.
std::vector<std::string> complete(std::string_view partial, std::optional<std::string_view> line,
                                  const std::filesystem::path& cwd, std::size_t limit = 200);

}  // namespace kestrova::terminal
