#include "terminal/exec.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "terminal/child_env.hpp"
#include "util/files.hpp"
#include "util/process.hpp"
#include "util/process_tree.hpp"

namespace kestrova::terminal {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The command runs in the wrapper's own shell (so `cd` sticks until the end), with descriptor 3
// closed for it; the wrapper then reports the folder on 3. The command is an argument, never
// part of the script's text.
constexpr const char* kWrapper =
    "{ eval \"$1\"; } 3>&-\n"
    "kestrova_status=$?\n"
    "pwd >&3 2>/dev/null\n"
    "exit $kestrova_status\n";

// Keeps the start and the end of a stream that may be far too long to keep whole.
class OutputKeeper {
 public:
  OutputKeeper(std::size_t head, std::size_t tail) : head_limit_(head), tail_limit_(tail) {}

  void add(std::string_view data) {
    const auto to_head = std::min(data.size(), head_limit_ - std::min(head_limit_, head_.size()));
    head_.append(data.substr(0, to_head));
    data.remove_prefix(to_head);
    if (data.empty()) return;
    tail_.append(data);
    if (tail_.size() > tail_limit_ * 2) trim();
  }

  std::string text() {
    trim();
    if (omitted_ == 0) return head_ + tail_;
    return head_ + omitted_marker(omitted_) + tail_;
  }

 private:
  void trim() {
    if (tail_.size() <= tail_limit_) return;
    const auto drop = tail_.size() - tail_limit_;
    omitted_ += drop;
    tail_.erase(0, drop);
  }

  std::size_t head_limit_, tail_limit_;
  std::string head_, tail_;
  std::size_t omitted_ = 0;
};

std::string shell_program() { return ::access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh"; }

}  // namespace

std::string omitted_marker(std::size_t bytes) {
  return "\n[… " + std::to_string(bytes) + " bytes of output not shown …]\n";
}

Result<ExecResult> run_command(const std::string& command, const ExecOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(options.cwd, ec)) return Error{"not a folder: " + options.cwd.string()};
  int out_fds[2], cwd_fds[2];
  if (::pipe2(out_fds, O_CLOEXEC) != 0) return Error{"cannot create a pipe"};
  files::UniqueFd out_read(out_fds[0]), out_write(out_fds[1]);
  if (::pipe2(cwd_fds, O_CLOEXEC) != 0) return Error{"cannot create a pipe"};
  files::UniqueFd cwd_read(cwd_fds[0]), cwd_write(cwd_fds[1]);

  // A session of its own: one process group to kill, and no controlling terminal, so that a
  // program asking for a password on /dev/tty fails at once instead of waiting for the timeout.
  process::SpawnSettings spawn(process::SpawnSettings::Group::session);
  auto* actions = spawn.actions();
  ::posix_spawn_file_actions_adddup2(actions, out_write.get(), 1);
  ::posix_spawn_file_actions_adddup2(actions, out_write.get(), 2);
  ::posix_spawn_file_actions_adddup2(actions, cwd_write.get(), 3);
  // Nothing else of the backend's goes along (sockets, the database).
  ::posix_spawn_file_actions_addclosefrom_np(actions, 4);
  ::posix_spawn_file_actions_addchdir_np(actions, options.cwd.c_str());

  const auto shell = shell_program();
  std::string name = fs::path(shell).filename().string(), flag = "-c", script = kWrapper,
              text = command;
  char* argv[] = {name.data(), flag.data(), script.data(), name.data(), text.data(), nullptr};
  const auto family = process::new_family();
  auto env_entries = shell_environment(
      {"TERM=dumb", "PWD=" + options.cwd.string(), process::family_entry(family)});
  auto envp = environ_pointers(env_entries);
  int rc = 0;
  const pid_t pid = process::start_owned(family, [&] {
    pid_t started = 0;
    rc = ::posix_spawn(&started, shell.c_str(), actions, spawn.attributes(), argv, envp.data());
    return rc == 0 ? started : -1;
  });
  if (pid <= 0) return Error{std::string("cannot start the shell: ") + std::strerror(rc)};
  out_write = files::UniqueFd();
  cwd_write = files::UniqueFd();

  ExecResult result;
  OutputKeeper output(options.head_bytes, options.max_output - options.head_bytes);
  std::string cwd_text;
  const auto deadline = Clock::now() + options.timeout;
  std::optional<int> status;
  std::optional<Clock::time_point> exited_at;
  bool out_open = true, cwd_open = true, stopped = false;
  char buffer[16384];
  while (out_open || cwd_open || !status) {
    if ((options.cancel && options.cancel->load()) || Clock::now() >= deadline) {
      result.timed_out = true;
      break;
    }
    if (!status && (status = process::peek_exit(pid))) exited_at = Clock::now();
    // A background job may hold the output open after the shell is gone: take what is there,
    // then stop waiting for it.
    if (exited_at && Clock::now() - *exited_at > std::chrono::milliseconds(300)) break;
    pollfd fds[2] = {{out_open ? out_read.get() : -1, POLLIN, 0},
                     {cwd_open ? cwd_read.get() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      stopped = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        (i == 0 ? out_open : cwd_open) = false;
        continue;
      }
      const std::string_view data(buffer, static_cast<std::size_t>(n));
      if (i == 0) {
        output.add(data);
      } else if (cwd_text.size() < 8192) {
        cwd_text.append(data);
      }
    }
  }
  // Whatever the command started goes with it, wherever it went.
  process::kill_tree(pid);
  if (const int reaped = process::reap(pid); !status) status = reaped;
  result.output = output.text();
  const bool finished = !result.timed_out && !stopped;
  if (finished && WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
  if (finished && WIFSIGNALED(*status)) result.exit_code = 128 + WTERMSIG(*status);
  while (!cwd_text.empty() && (cwd_text.back() == '\n' || cwd_text.back() == '\r')) {
    cwd_text.pop_back();
  }
  if (!result.timed_out && !cwd_text.empty() && cwd_text.front() == '/' &&
      fs::is_directory(cwd_text, ec)) {
    result.cwd = fs::path(cwd_text);
  }
  return result;
}

}  // namespace kestrova::terminal
