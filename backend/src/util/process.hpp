#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/result.hpp"
#include "util/process_tree.hpp"

// Runs a program with an argument vector (never through a shell, so no argument is ever
// interpreted) and captures what it prints.
namespace kestrova::process {

struct Options {
  std::optional<std::filesystem::path> cwd;
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
  std::size_t max_output = 4 * 1024 * 1024;  // per stream; the rest is dropped
  // Environment entries ("NAME=value") added to child_environment().
  std::vector<std::string> extra_env;
  // When set and it becomes true, the program is killed (the backend is stopping).
  const std::atomic<bool>* cancel = nullptr;
};

struct Output {
  int exit_code = -1;      // -1 when killed by a signal or the timeout
  bool timed_out = false;  // or cancelled
  std::string out;
  std::string err;
  bool succeeded() const { return exit_code == 0; }
};

enum class Failure { not_found, cannot_start };

struct RunError {
  Failure failure;
  std::string message;
};

// Runs argv[0] (looked up on PATH) with `argv`, stdin closed, as spawn() starts it. An error
// only when the program could not be started; a non-zero exit is an Output. On a timeout or a
// cancel the program's whole process group is killed.
Result<Output, RunError> run(const std::vector<std::string>& argv, const Options& options = {});

// Whether a variable of the backend's environment is kept from its children: the backend's own
// settings (KESTROVA_*, telemetry keys among them) and the model providers' keys, which are
// the agent's alone.
bool is_withheld_variable(std::string_view name);

// Whether a variable looks like a credential (*_API_KEY, *_TOKEN, *_SECRET, *_PASSWORD): kept
// from programs started for the desktop, which have no business with the user's keys.
bool is_secret_variable(std::string_view name);

// The backend's environment without the withheld variables, plus `extra` ("NAME=value").
std::vector<std::string> child_environment(const std::vector<std::string>& extra = {});

// posix_spawn's attributes and file actions, freed on every path, set up the way every child of
// the backend starts: stdin from /dev/null, every signal at its default (the backend ignores
// SIGPIPE, and an ignored signal stays ignored across exec) and none blocked, and a process
// group of its own led by the child, or with `Group::session` a session of its own (which also
// leaves it without a controlling terminal). The caller adds the rest of the descriptors, closes
// the others and sets the folder.
class SpawnSettings {
 public:
  enum class Group { process_group, session };
  explicit SpawnSettings(Group group);
  ~SpawnSettings();
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

struct SpawnRequest {
  std::string program;  // looked up on PATH unless it holds a "/"
  std::vector<std::string> argv;
  int out_fd = -1;  // becomes the child's stdout
  int err_fd = -1;  // becomes the child's stderr
  std::optional<std::filesystem::path> cwd;
  std::vector<std::string> extra_env;
  int in_fd = -1;  // becomes the child's stdin; /dev/null when unset
  // The whole environment instead of child_environment() (extra_env still added): a program
  // that gets only what it is meant to see.
  std::optional<std::vector<std::string>> environment = std::nullopt;
};

// Starts a child the way every child of the backend starts: stdin from /dev/null (or `in_fd`), no other
// descriptor of the backend (its sockets and files stay here, so a command left running cannot
// keep the port or a connection), every signal at its default and none blocked,
// child_environment(), a process group of its own led by the child, and a family of its own, so
// that it and everything it starts stop together (kill_tree before reap). Returns the child's
// pid, or why it could not start.
Result<pid_t> spawn(const SpawnRequest& request);

// Whether `program` is an executable found on PATH.
bool on_path(const std::string& program);

}  // namespace kestrova::process
