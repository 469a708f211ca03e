#include "terminal/pty_session.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "terminal/child_env.hpp"
#include "terminal/utf8.hpp"

namespace kestrova::terminal {
namespace {

namespace fs = std::filesystem;

// The user's login shell: $SHELL when it names a program, else the account's, else sh.
std::string login_shell() {
  if (const char* shell = std::getenv("SHELL"); shell && shell[0] == '/' && ::access(shell, X_OK) == 0) {
    return shell;
  }
  if (const passwd* account = ::getpwuid(::getuid());
      account && account->pw_shell && ::access(account->pw_shell, X_OK) == 0) {
    return account->pw_shell;
  }
  return "/bin/sh";
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

Result<std::shared_ptr<PtySession>> PtySession::start(std::string id,
                                                      const SessionOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(options.cwd, ec)) return Error{"not a folder: " + options.cwd.string()};

  // Everything the child needs is prepared before the fork: after it, only calls that are
  // safe in a child of a threaded program.
  const auto shell = login_shell();
  // A leading "-" in its name makes the shell a login shell.
  std::string argv0 = "-" + fs::path(shell).filename().string();
  char* argv[] = {argv0.data(), nullptr};
  auto env_entries = shell_environment({"TERM=xterm-256color", "COLORTERM=truecolor",
                                        "PWD=" + options.cwd.string()});
  auto envp = environ_pointers(env_entries);
  const std::string cwd = options.cwd.string();

  files::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return Error{"cannot create an event descriptor"};

  // Closed by the child once it is in its folder, so that nobody reads the shell's folder (or
  // anything else of it) while it is still a copy of the backend.
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) return Error{"cannot create a pipe"};
  files::UniqueFd started_read(started[0]), started_write(started[1]);

  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return Error{"cannot open a pseudo-terminal"};
  if (pid == 0) {
    // forkpty made this process a session leader with the terminal as its own.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) ::signal(sig, SIG_DFL);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // Only the terminal's 0, 1 and 2 go on: none of the backend's sockets or files.
    ::close_range(3, ~0U, 0);
    ::execve(shell.c_str(), argv, envp.data());
    ::_exit(127);
  }
  started_write = files::UniqueFd();
  char ignored = 0;
  while (::read(started_read.get(), &ignored, 1) < 0 && errno == EINTR) {
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  set_nonblocking(master);
  std::shared_ptr<PtySession> session(
      new PtySession(std::move(id), pid, files::UniqueFd(master), std::move(wake), options.limits));
  if (!options.initial_input.empty()) session->write_input(options.initial_input);
  session->thread_ = std::thread([raw = session.get()] { raw->pump(); });
  return session;
}

PtySession::PtySession(std::string id, pid_t pid, files::UniqueFd master, files::UniqueFd wake,
                       SessionLimits limits)
    : id_(std::move(id)),
      pid_(pid),
      master_(std::move(master)),
      wake_(std::move(wake)),
      limits_(limits) {}

PtySession::~PtySession() { close(); }

std::optional<fs::path> PtySession::shell_cwd() const {
  if (exited_) return std::nullopt;
  std::error_code ec;
  auto target = fs::read_symlink("/proc/" + std::to_string(pid_) + "/cwd", ec);
  if (ec) return std::nullopt;
  return target;
}

void PtySession::attach(const std::shared_ptr<Viewer>& viewer) {
  std::lock_guard lock(mutex_);
  if (!replay_.empty()) viewer->deliver(replay_);
  viewers_.push_back(viewer);
  wake();  // the pump re-checks whether it may read
}

void PtySession::detach(const Viewer* viewer) {
  std::lock_guard lock(mutex_);
  std::erase_if(viewers_, [viewer](const auto& each) { return each.get() == viewer; });
  wake();
}

void PtySession::write_input(std::string_view data) {
  if (exited_ || data.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // A paste larger than the program takes in is cut rather than held without bound.
    const auto room = limits_.pending_input - std::min(limits_.pending_input, input_.size());
    input_.append(data.substr(0, room));
  }
  wake();
}

void PtySession::resize(unsigned short cols, unsigned short rows) {
  if (exited_) return;
  winsize size{};
  size.ws_col = cols;
  size.ws_row = rows;
  // The kernel tells the foreground program (SIGWINCH).
  ::ioctl(master_.get(), TIOCSWINSZ, &size);
}

void PtySession::wake() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
}

bool PtySession::viewers_behind() {
  std::lock_guard lock(mutex_);
  return std::any_of(viewers_.begin(), viewers_.end(), [this](const auto& viewer) {
    return viewer->backlog() > limits_.viewer_backlog;
  });
}

void PtySession::publish(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  carry_.append(bytes);
  const auto whole = complete_utf8_length(carry_);
  // A stray lead byte that never completes must not hold back everything after it.
  const auto cut = whole == 0 && carry_.size() >= 4 ? carry_.size() : whole;
  if (cut == 0) return;
  std::string text = carry_.substr(0, cut);
  carry_.erase(0, cut);

  replay_ += text;
  if (replay_.size() > limits_.replay_bytes) {
    // Trim to three quarters at once so that trimming stays rare; start on a whole character.
    const auto drop = next_char_start(replay_, replay_.size() - limits_.replay_bytes * 3 / 4);
    replay_.erase(0, drop);
  }
  std::erase_if(viewers_, [&text](const auto& viewer) { return !viewer->deliver(text); });
}

void PtySession::pump() {
  char buffer[64 * 1024];
  std::string pending;  // input taken from input_ and not yet written
  for (;;) {
    if (closing_) break;
    {
      std::lock_guard lock(mutex_);
      if (pending.empty()) pending.swap(input_);
    }
    const bool paused = viewers_behind();
    pollfd fds[2] = {
        {master_.get(), static_cast<short>((paused ? 0 : POLLIN) | (pending.empty() ? 0 : POLLOUT)),
         0},
        {wake_.get(), POLLIN, 0}};
    // While paused, look again soon: a viewer's queue drains without telling us.
    const int ready = ::poll(fds, 2, paused ? 5 : -1);
    if (ready < 0 && errno != EINTR) break;
    if (closing_) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = ::read(wake_.get(), &count, sizeof count);
    }
    if (!pending.empty() && (fds[0].revents & POLLOUT)) {
      const auto n = ::write(master_.get(), pending.data(), pending.size());
      if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      // The terminal hands over at most a few KiB per read; take what is already there in one
      // piece so that a flood goes out as fewer, larger frames.
      std::size_t filled = 0;
      ssize_t n = 0;
      while (filled < sizeof buffer &&
             (n = ::read(master_.get(), buffer + filled, sizeof buffer - filled)) > 0) {
        filled += static_cast<std::size_t>(n);
      }
      if (filled > 0) {
        publish(std::string_view(buffer, filled));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // EIO: every process holding the terminal has gone.
        break;
      }
    }
  }
  if (closing_) return;
  publish("\r\n[process exited]\r\n");
  // The terminal is gone; the shell follows at once unless it let go of it on purpose, and
  // then close() deals with it.
  while (!closing_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void PtySession::close() {
  std::call_once(closed_, [this] {
    closing_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    if (!exited_) {
      // The shell's session holds its jobs: hang them up, then make sure nothing stays.
      ::kill(-pid_, SIGHUP);
      ::kill(pid_, SIGHUP);
      master_ = files::UniqueFd();
      for (int i = 0; i < 20; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          exited_ = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    kill_session_members(pid_);
    if (!exited_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      exited_ = true;
    }
    std::lock_guard lock(mutex_);
    viewers_.clear();
  });
}

void kill_session_members(pid_t session_id) {
  // /proc/<pid>/stat: "pid (comm) state ppid pgrp session ..."; comm may hold anything, so the
  // fields are read after its last ')'.
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    long parent = 0, group = 0, session = 0;
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %ld %ld %ld", &state, &parent, &group,
                    &session) != 4) {
      continue;
    }
    if (session == session_id) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  ::closedir(proc);
}

}  // namespace kestrova::terminal
