#include "terminal/git_info.hpp"

#include <charconv>

#include "util/process.hpp"

namespace kestrova::terminal {
namespace {

int to_count(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value < 0 ? 0 : value;
}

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
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto parts = words(line);
    if (parts.empty()) continue;
    if (parts[0] == "#" && parts.size() >= 3) {
      if (parts[1] == "branch.head") context.branch = std::string(parts[2]);
      if (parts[1] == "branch.oid") oid = std::string(parts[2]);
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
  if (context.branch == "(detached)") {
    context.branch = oid.size() >= 7 && oid != "(initial)" ? oid.substr(0, 7) : "HEAD";
  }
  return context;
}

std::vector<std::string> background_git_env() { return {"GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0"}; }

std::vector<std::string> background_git_argv(const std::filesystem::path& cwd,
                                             std::vector<std::string> args) {
  std::vector<std::string> argv{"git", "-C", cwd.string(), "-c", "core.fsmonitor=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

GitContext git_context(const std::filesystem::path& cwd) {
  process::Options options;
  options.timeout = std::chrono::seconds(10);
  options.extra_env = background_git_env();
  auto run = process::run(background_git_argv(cwd, {"status", "--porcelain=v2", "--branch"}),
                          options);
  if (!run || run->exit_code != 0) return {};
  return parse_status_v2(run->out);
}

std::vector<std::string> git_branches(const std::filesystem::path& cwd) {
  process::Options options;
  options.timeout = std::chrono::seconds(10);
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
    if (!line.empty()) branches.emplace_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return branches;
}

}  // namespace kestrova::terminal
