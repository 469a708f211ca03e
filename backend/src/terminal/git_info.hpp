#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The git state shown beside the terminal, read with the git command.
namespace kestrova::terminal {

struct GitContext {
  std::string branch;  // empty when the folder is not in a checkout
  int staged = 0;
  int modified = 0;
  int untracked = 0;
  int ahead = 0;
  int behind = 0;
};

// Reads the output of `git status --porcelain=v2 --branch`. A detached head is named by the
// start of its commit.
GitContext parse_status_v2(std::string_view text);

// An empty context when `cwd` is not in a checkout or git is missing.
GitContext git_context(const std::filesystem::path& cwd);
std::vector<std::string> git_branches(const std::filesystem::path& cwd);

// Environment and options for git commands the backend runs on its own, in the user's folders:
// they take no lock the user's own git commands could trip over, and run no hook, pager, fsmonitor
// or credential program that a repository's configuration names.
std::vector<std::string> background_git_env();
std::vector<std::string> background_git_argv(const std::filesystem::path& cwd,
                                             std::vector<std::string> args);

// Drivers are named by the repository (filter.<name>.clean, diff.<name>.textconv), so no fixed
// `-c` can blank them: these read `git config --show-scope -z --get-regexp` output and blank every
// driver the repository's own files (local, worktree) define, through GIT_CONFIG_COUNT, which
// outranks every configuration file.
std::vector<std::string> driver_overrides(std::string_view listing);

// background_git_env() plus the overrides for the repository at `cwd`: for commands that read
// file content (status), where a driver would run.
std::vector<std::string> repository_git_env(const std::filesystem::path& cwd);

}  // namespace kestrova::terminal
