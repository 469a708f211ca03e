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
#include "util/process_tree.hpp"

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

Result<std::shared_ptr<PtySession>> PtySession::start(std::string id, SessionOptions options) {
  std::error_code ec;
  if (!fs::is_directory(options.cwd, ec)) return Error{"not a folder: " + options.cwd.string()};

  // Everything the child needs is prepared before the fork: after it, only calls that are
  // safe in a child of a threaded program.
  const auto shell = login_shell();
  // A leading "-" in its name makes the shell a login shell.
  std::string argv0 = "-" + fs::path(shell).filename().string();
  std::string flag = "-c";
  std::string command = options.command;
  char* interactive_argv[] = {argv0.data(), nullptr};
  char* command_argv[] = {argv0.data(), flag.data(), command.data(), nullptr};
  char** argv = command.empty() ? interactive_argv : command_argv;
  const auto family = process::new_family();
  auto env_entries = shell_environment({"TERM=xterm-256color", "COLORTERM=truecolor",
                                        "PWD=" + options.cwd.string(),
                                        process::family_entry(family)});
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
  const pid_t pid = process::start_owned(family, [&] {
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child != 0) return child;
    // forkpty made this process a session leader with the terminal as its own. Nothing of the
    // backend's signal set-up goes on: no blocked signal, none ignored.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // Only the terminal's 0, 1 and 2 go on: none of the backend's sockets or files.
    ::close_range(3, ~0U, 0);
    ::execve(shell.c_str(), argv, envp.data());
    ::_exit(127);
  });
  if (pid < 0) return Error{"cannot open a pseudo-terminal"};
  started_write = files::UniqueFd();
  char ignored = 0;
  while (::read(started_read.get(), &ignored, 1) < 0 && errno == EINTR) {
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  set_nonblocking(master);
  std::shared_ptr<PtySession> session(new PtySession(
      std::move(id), pid, family, files::UniqueFd(master), std::move(wake), std::move(options)));
  // The thread keeps the session alive until it has told everyone that the program ended.
  session->thread_ = std::thread([session] { session->pump(); });
  return session;
}

PtySession::PtySession(std::string id, pid_t pid, std::string family, files::UniqueFd master,
                       files::UniqueFd wake, SessionOptions options)
    : id_(std::move(id)),
      pid_(pid),
      family_(std::move(family)),
      program_(options.command.empty() ? fs::path(login_shell()).filename().string()
                                       : options.command),
      interactive_(options.command.empty()),
      limits_(options.limits),
      on_ended_(std::move(options.on_ended)),
      master_(std::move(master)),
      wake_(std::move(wake)),
      last_used_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

PtySession::~PtySession() { close(); }

std::optional<fs::path> PtySession::shell_cwd() const {
  if (exited_) return std::nullopt;
  std::error_code ec;
  auto target = fs::read_symlink("/proc/" + std::to_string(pid_) + "/cwd", ec);
  if (ec) return std::nullopt;
  return target;
}

void PtySession::touch() {
  last_used_ = std::chrono::steady_clock::now().time_since_epoch().count();
}

std::chrono::steady_clock::time_point PtySession::last_used() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_used_));
}

bool PtySession::idle() const {
  {
    std::lock_guard lock(mutex_);
    if (!viewers_.empty()) return false;
  }
  return exited_ || (interactive_ && !process::has_children(pid_));
}

SessionSummary PtySession::summary() const {
  SessionSummary summary{id_, program_, false};
  {
    std::lock_guard lock(mutex_);
    summary.shown = !viewers_.empty();
  }
  pid_t foreground = -1;
  {
    std::lock_guard lock(master_mutex_);
    if (master_) foreground = ::tcgetpgrp(master_.get());
  }
  if (foreground > 0 && foreground != pid_) {
    std::ifstream comm("/proc/" + std::to_string(foreground) + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) summary.program = name;
  }
  return summary;
}

void PtySession::attach(const std::shared_ptr<Viewer>& viewer) {
  touch();
  std::lock_guard lock(mutex_);
  if (!replay_.empty()) viewer->deliver(replay_);
  viewers_.push_back(viewer);
  wake();  // the pump re-checks whether it may read
}

void PtySession::detach(const Viewer* viewer) {
  touch();
  std::lock_guard lock(mutex_);
  std::erase_if(viewers_, [viewer](const auto& each) { return each.get() == viewer; });
  wake();
}

std::size_t PtySession::write_input(std::string_view data) {
  if (exited_ || data.empty()) return 0;
  touch();
  std::size_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    // A paste larger than the program takes in is cut rather than held without bound.
    const auto room = limits_.pending_input - std::min(limits_.pending_input, input_.size());
    taken = std::min(room, data.size());
    input_.append(data.substr(0, taken));
  }
  wake();
  return data.size() - taken;
}

void PtySession::resize(unsigned short cols, unsigned short rows) {
  touch();
  winsize size{};
  size.ws_col = cols;
  size.ws_row = rows;
  std::lock_guard lock(master_mutex_);
  // The kernel tells the foreground program (SIGWINCH).
  if (master_ && !exited_) ::ioctl(master_.get(), TIOCSWINSZ, &size);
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
  // The master descriptor is only dropped by close(), after this thread has ended.
  const int master = master_.get();
  for (;;) {
    if (closing_) return;
    {
      std::lock_guard lock(mutex_);
      if (pending.empty()) pending.swap(input_);
    }
    const bool paused = viewers_behind();
    pollfd fds[2] = {
        {master, static_cast<short>((paused ? 0 : POLLIN) | (pending.empty() ? 0 : POLLOUT)), 0},
        {wake_.get(), POLLIN, 0}};
    // While paused, look again soon: a viewer's queue drains without telling us. Otherwise look
    // now and then whether the shell is gone while a job it left still holds the terminal.
    const int ready = ::poll(fds, 2, paused ? 5 : 500);
    if (ready < 0 && errno != EINTR) break;
    if (closing_) return;
    if (ready == 0 && process::peek_exit(pid_)) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = ::read(wake_.get(), &count, sizeof count);
    }
    if (!pending.empty() && (fds[0].revents & POLLOUT)) {
      const auto n = ::write(master, pending.data(), pending.size());
      if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      // The terminal hands over at most a few KiB per read; take what is already there in one
      // piece so that a flood goes out as fewer, larger frames.
      std::size_t filled = 0;
      ssize_t n = 0;
      while (filled < sizeof buffer &&
             (n = ::read(master, buffer + filled, sizeof buffer - filled)) > 0) {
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
  finish();
}

// The program has ended, or let go of its terminal: end what it left, tell the viewers and the
// owner.
void PtySession::finish() {
  std::optional<int> status;
  for (int i = 0; i < 50 && !closing_ && !(status = process::peek_exit(pid_)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (closing_) return;
  // Still unreaped here, so neither its pid nor its group can belong to anyone else yet.
  process::kill_family(family_, pid_);
  const int raw = process::reap(pid_);
  exited_ = true;
  if (!status) status = raw;
  const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  publish("\r\n[process exited]\r\n");
  {
    std::lock_guard lock(mutex_);
    for (const auto& viewer : viewers_) viewer->ended(code);
  }
  if (on_ended_) on_ended_(id_);
}

void PtySession::close() {
  std::call_once(closed_, [this] {
    closing_ = true;
    wake();
    if (thread_.joinable()) {
      // The last owner may let go on the session's own thread, right after it finished.
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
    if (!exited_) {
      // The shell's session holds its jobs: hang them up first, so that they may save their
      // state. The shell is unreaped, so these numbers are still its own.
      ::kill(-pid_, SIGHUP);
      ::kill(pid_, SIGHUP);
      {
        std::lock_guard lock(master_mutex_);
        master_ = files::UniqueFd();
      }
      for (int i = 0; i < 20 && !process::peek_exit(pid_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      process::kill_family(family_, pid_);
      process::reap(pid_);
      exited_ = true;
    } else {
      process::kill_family(family_);
    }
    {
      std::lock_guard lock(master_mutex_);
      master_ = files::UniqueFd();
    }
    std::lock_guard lock(mutex_);
    viewers_.clear();
  });
}

}  // namespace kestrova::terminal
