#include "util/launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/files.hpp"
#include "util/process.hpp"

extern char** environ;

namespace kestrova::launch {
namespace {

// Closes every descriptor from `first` on, except `keep`.
void close_from(int first, int keep) {
  if (keep > first) ::syscall(SYS_close_range, first, keep - 1, 0);
  ::syscall(SYS_close_range, keep + 1, ~0U, 0);
}

}  // namespace

std::optional<std::filesystem::path> find_on_path(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (::access(program.c_str(), X_OK) == 0) return std::filesystem::path(program);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const auto dir = dirs.substr(0, colon);
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / program;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Status start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error{"nothing to start"};
  const auto program = find_on_path(argv[0]);
  if (!program) return Error{argv[0] + " not found on PATH"};

  // Everything the children need is built here: after fork only async-signal-safe calls.
  const std::string file = program->string();
  std::vector<std::string> args(argv);
  std::vector<char*> arg_ptrs;
  for (auto& arg : args) arg_ptrs.push_back(arg.data());
  arg_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    if (!process::is_withheld_variable(name) && !process::is_secret_variable(name)) {
      env_ptrs.push_back(*entry);
    }
  }
  env_ptrs.push_back(nullptr);

  int report[2];  // the grandchild writes errno here when exec fails; success closes it
  if (::pipe2(report, O_CLOEXEC) != 0) return Error{std::string("cannot start: ") + std::strerror(errno)};
  files::UniqueFd report_read(report[0]);
  files::UniqueFd report_write(report[1]);

  // The opener is the user's, not a family of ours: it outlives the backend on purpose.
  const pid_t child = process::start_owned("", [] { return ::fork(); });
  if (child < 0) return Error{std::string("cannot start: ") + std::strerror(errno)};
  if (child == 0) {
    // The intermediate child: a new session, then the program as its child, then gone, so that
    // the program is adopted by init and never becomes our zombie.
    ::setsid();
    // None of the backend's signal set-up goes on (it ignores SIGPIPE, say).
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    close_from(3, report[1]);
    ::execve(file.c_str(), arg_ptrs.data(), env_ptrs.data());
    const int code = errno;
    [[maybe_unused]] const auto n = ::write(report[1], &code, sizeof code);
    ::_exit(127);
  }
  report_write = files::UniqueFd();
  const int status = process::reap(child);
  int code = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof code)) {
    return Error{"cannot start " + argv[0] + ": " + std::strerror(code)};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error{"cannot start " + argv[0]};
  return Done{};
}

}  // namespace kestrova::launch
