/*
 * Runs git in the user's folders and turns its output into the terminal's git summary and branch
 * list. Every command is built by background_git_argv and run with background_git_env. git_context
 * goes further: repository_git_env first runs `git config --get-regexp` and blanks each filter,
 * diff or merge driver that the repository's local or worktree files define. Only then does it run
 * `git status --porcelain=v2`, whose lines parse_status_v2 counts. A run that fails or exits
 * nonzero gives an empty context or an empty list.
 */
#include "terminal/git_info.hpp"

#include <charconv>
#include <set>

#include "util/process.hpp"

namespace kestrova::terminal {
namespace {

// Drops one leading sign and parses the digits: "+3" gives 3 and "-2" gives 2. Text with no digits
// leaves value at 0, and the clamp turns anything still negative (such as "--5") into 0.
int to_count(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value < 0 ? 0 : value;
}

// Splits on single spaces, so "1 .M x" gives {"1", ".M", "x"}. Two spaces in a row yield an empty
// word, but a trailing space adds none.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    const auto space = line.find(' ');
    out.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return out;
}

}  // namespace

GitContext parse_status_v2(std::string_view text) {
  GitContext context;
  std::string oid;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    // The last line may have no newline; in that case the whole remainder is consumed so the loop
    // ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto parts = words(line);
    if (parts.empty()) continue;
    if (parts[0] == "#" && parts.size() >= 3) {
      if (parts[1] == "branch.head") context.branch = std::string(parts[2]);
      if (parts[1] == "branch.oid") oid = std::string(parts[2]);
      // "# branch.ab +2 -1" gives ahead 2 and behind 1.
      if (parts[1] == "branch.ab" && parts.size() >= 4) {
        context.ahead = to_count(parts[2]);
        context.behind = to_count(parts[3]);
      }
    } else if ((parts[0] == "1" || parts[0] == "2") && parts.size() >= 2 && parts[1].size() == 2) {
      if (parts[1][0] != '.') ++context.staged;
      if (parts[1][1] != '.') ++context.modified;
    } else if (parts[0] == "u") {
      ++context.modified;  // a conflict waits for the user in the working tree
    } else if (parts[0] == "?") {
      ++context.untracked;
    }
  }
  // A branch.oid shorter than seven characters, or "(initial)" in a repository with no commit,
  // falls back to "HEAD".
  if (context.branch == "(detached)") {
    context.branch = oid.size() >= 7 && oid != "(initial)" ? oid.substr(0, 7) : "HEAD";
  }
  return context;
}

std::vector<std::string> background_git_env() { return {"GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0"}; }

// The `-c` settings are placed before `args` because git reads them only ahead of the subcommand.
// `-C` makes git work in `cwd` whatever the backend's own folder is.
std::vector<std::string> background_git_argv(const std::filesystem::path& cwd,
                                             std::vector<std::string> args) {
  std::vector<std::string> argv{"git", "--no-pager", "--no-optional-locks", "-C", cwd.string()};
  for (const char* setting : {"core.fsmonitor=false", "core.hooksPath=/dev/null", "core.pager=cat",
                              "core.askPass=", "credential.helper=", "diff.external="}) {
    argv.insert(argv.end(), {"-c", setting});
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// With -z and --show-scope, each record is scope NUL, then key NEWLINE value NUL. Only the key is
// used, and the value is ignored.
std::vector<std::string> driver_overrides(std::string_view listing) {
  // A driver's settings, each blanked: with no command a filter passes content through as it is.
  static constexpr std::pair<std::string_view, std::string_view> kBlanks[] = {
      {"filter", "clean="},  {"filter", "smudge="},   {"filter", "process="},
      {"filter", "required=false"}, {"diff", "textconv="}, {"diff", "command="},
      {"diff", "cachetextconv=false"}, {"merge", "driver="}};
  // The set collapses a driver named by several keys (filter.lfs.clean and filter.lfs.smudge) into
  // one entry, so each setting is blanked once.
  std::set<std::pair<std::string, std::string>> drivers;  // section, name
  while (!listing.empty()) {
    const auto scope_end = listing.find('\0');
    if (scope_end == std::string_view::npos) break;
    const auto scope = listing.substr(0, scope_end);
    listing.remove_prefix(scope_end + 1);
    const auto entry_end = listing.find('\0');
    const auto entry = listing.substr(0, entry_end);
    listing.remove_prefix(entry_end == std::string_view::npos ? listing.size() : entry_end + 1);
    if (scope != "local" && scope != "worktree") continue;  // the user's own files are trusted
    const auto key = entry.substr(0, entry.find('\n'));
    const auto first_dot = key.find('.');
    const auto last_dot = key.rfind('.');
    // The key needs two dots, so "diff.foo" is skipped. For "filter.a.b.clean" the name runs from
    // the first dot to the last, giving "a.b".
    if (first_dot == std::string_view::npos || last_dot <= first_dot) continue;
    drivers.emplace(std::string(key.substr(0, first_dot)),
                    std::string(key.substr(first_dot + 1, last_dot - first_dot - 1)));
  }
  std::vector<std::string> env;
  std::size_t count = 0;
  // Indices run from 0 across all drivers. One filter driver "lfs" yields
  // GIT_CONFIG_KEY_0=filter.lfs.clean with an empty GIT_CONFIG_VALUE_0, then three more pairs, and
  // GIT_CONFIG_COUNT=4.
  for (const auto& [section, name] : drivers) {
    for (const auto& [blank_section, setting] : kBlanks) {
      if (blank_section != section) continue;
      const auto equals = setting.find('=');
      const auto index = std::to_string(count++);
      env.push_back("GIT_CONFIG_KEY_" + index + "=" + section + "." + name + "." +
                    std::string(setting.substr(0, equals)));
      env.push_back("GIT_CONFIG_VALUE_" + index + "=" + std::string(setting.substr(equals + 1)));
    }
  }
  if (count > 0) env.push_back("GIT_CONFIG_COUNT=" + std::to_string(count));
  return env;
}

std::vector<std::string> repository_git_env(const std::filesystem::path& cwd) {
  auto env = background_git_env();
  process::Options options;
  options.timeout = std::chrono::seconds(10);
  options.extra_env = env;
  auto listed = process::run(
      background_git_argv(cwd, {"config", "--show-scope", "-z", "--get-regexp",
                                "^(filter|diff|merge)\\."}),
      options);
  // If the listing fails, only the base variables are returned.
  if (listed && listed->exit_code == 0) {
    for (auto& setting : driver_overrides(listed->out)) env.push_back(std::move(setting));
  }
  return env;
}

GitContext git_context(const std::filesystem::path& cwd) {
  process::Options options;
  options.timeout = std::chrono::seconds(10);
  options.extra_env = repository_git_env(cwd);
  // Dirty submodules are not looked into: each has a configuration of its own.
  auto run = process::run(background_git_argv(cwd, {"status", "--porcelain=v2", "--branch",
                                                    "--ignore-submodules=dirty"}),
                          options);
  // An empty context has an empty branch, which marks the folder as not a checkout.
  if (!run || run->exit_code != 0) return {};
  return parse_status_v2(run->out);
}

std::vector<std::string> git_branches(const std::filesystem::path& cwd) {
  process::Options options;
  options.timeout = std::chrono::seconds(10);
  // Only the base variables are used here, since listing refs reads no file content.
  options.extra_env = background_git_env();
  auto run = process::run(
      background_git_argv(cwd, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}),
      options);
  std::vector<std::string> branches;
  if (!run || run->exit_code != 0) return branches;
  std::string_view text = run->out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    // A name starting with "-" (a hostile remote's HEAD can make one) would be read as an
    // option by whatever switches to it; git itself refuses to create such a branch.
    if (!line.empty() && line.front() != '-') branches.emplace_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return branches;
}

}  // namespace kestrova::terminal
