/*
 * Completes the last word of a terminal line. classify_word decides from the words before it
 * whether a command, a git subcommand, a git ref or a file is wanted. complete then gathers
 * matching names from bash's compgen, git and the folder into a sorted set, so repeats vanish
 * before the list is cut to `limit`. Each helper process gets five seconds, and a failure yields
 * no candidates.
 */
#include "terminal/completion.hpp"

#include <algorithm>
#include <set>

#include "terminal/git_info.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace kestrova::terminal {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // Empty lines are dropped, so blank output or a trailing newline adds no candidate.
    if (const auto line = rest.substr(0, end); !line.empty()) out.emplace_back(line);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return out;
}

// compgen with the word as an argument: nothing in it is ever read as shell text.
std::vector<std::string> compgen(const char* action, std::string_view partial,
                                 const fs::path& cwd) {
  process::Options options;
  options.cwd = cwd;
  options.timeout = std::chrono::seconds(5);
  // $1 is `partial`, passed after the "bash" that fills $0, so the word reaches compgen as data.
  const std::string script = std::string("compgen -A ") + action + " -- \"$1\"";
  auto run = process::run({"bash", "--norc", "--noprofile", "-c", script, "bash",
                           std::string(partial)},
                          options);
  // Only a failure to run gives nothing; the output is taken whatever the exit code.
  if (!run) return {};
  return lines_of(run->out);
}

std::vector<std::string> git_subcommands(const fs::path& cwd) {
  process::Options options;
  options.cwd = cwd;
  options.timeout = std::chrono::seconds(5);
  options.extra_env = background_git_env();
  auto run = process::run({"git", "--list-cmds=main,others,alias,nohelpers"}, options);
  if (!run || run->exit_code != 0) return {};
  return lines_of(run->out);
}

void add_files(std::set<std::string>& out, std::string_view partial, const fs::path& cwd) {
  for (auto& name : compgen("file", partial, cwd)) {
    std::error_code ec;
    // Relative names are resolved against `cwd`, not the backend's own folder, before the
    // directory check.
    const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : cwd / name;
    if (fs::is_directory(path, ec) && !name.ends_with('/')) name += '/';
    out.insert(std::move(name));
  }
}

}  // namespace

WordKind classify_word(std::optional<std::string_view> line, std::string_view partial) {
  // Without the line, a slash means a path: "src/ma" gives file, "gi" gives command.
  if (!line) return partial.find('/') == std::string_view::npos ? WordKind::command : WordKind::file;
  auto words = text::split_words(*line);
  // The last word is the one being completed unless the line ends in a blank.
  const bool fresh_word = line->empty() || line->back() == ' ' || line->back() == '\t';
  // Dropping the word being typed leaves only what precedes it: "git che" becomes ["git"], giving
  // git_subcommand, and "git checkout ma" becomes ["git","checkout"], giving git_ref_or_file.
  if (!fresh_word && !words.empty()) words.pop_back();
  if (words.empty()) {
    return partial.find('/') == std::string_view::npos ? WordKind::command : WordKind::file;
  }
  if (words[0] == "git") {
    if (words.size() == 1) return WordKind::git_subcommand;
    static const std::set<std::string_view> kTakesRefs{"checkout", "switch", "merge", "rebase",
                                                        "branch",   "log",    "diff",  "reset"};
    if (kTakesRefs.contains(words[1])) return WordKind::git_ref_or_file;
  }
  return WordKind::file;
}

std::vector<std::string> complete(std::string_view partial, std::optional<std::string_view> line,
                                  const fs::path& cwd, std::size_t limit) {
  std::set<std::string> found;
  // Only git's lists need this prefix filter, because compgen already receives `partial`.
  const auto starts = [partial](const std::string& candidate) {
    return candidate.starts_with(partial);
  };
  switch (classify_word(line, partial)) {
    case WordKind::command:
      // A bare line asks for commands only when something is typed: all of them is noise.
      if (!partial.empty()) {
        for (auto& name : compgen("command", partial, cwd)) found.insert(std::move(name));
      }
      // Files in `cwd` are added too, for a first word naming a local script or folder.
      add_files(found, partial, cwd);
      break;
    case WordKind::git_subcommand:
      for (auto& name : git_subcommands(cwd)) {
        if (starts(name)) found.insert(std::move(name));
      }
      break;
    case WordKind::git_ref_or_file:
      for (auto& name : git_branches(cwd)) {
        if (starts(name)) found.insert(std::move(name));
      }
      add_files(found, partial, cwd);
      break;
    case WordKind::file:
      add_files(found, partial, cwd);
      break;
  }
  // The set keeps byte order, so the cut keeps the first `limit` names in that order.
  std::vector<std::string> out(found.begin(), found.end());
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace kestrova::terminal
