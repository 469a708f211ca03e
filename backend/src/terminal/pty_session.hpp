#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrova/result.hpp"
#include "util/files.hpp"

namespace kestrova::terminal {

// Someone watching a session (a WebSocket). Called with the session's lock held, so it must
// only queue what it gets.
class Viewer {
 public:
  virtual ~Viewer() = default;
  // Queues output text (whole UTF-8 characters). False once the viewer is gone.
  virtual bool deliver(const std::string& text) = 0;
  // Bytes this viewer has queued and not yet sent: the session stops reading the terminal
  // while a viewer is behind, so that a flooding program waits instead of memory growing.
  virtual std::size_t backlog() const = 0;
  // The session's program has ended with `exit_code` (128 + the signal when killed by one).
  virtual void ended(int exit_code) = 0;
};

struct SessionLimits {
  std::size_t replay_bytes = 256 * 1024;  // recent output kept for the next attach
  std::size_t viewer_backlog = 1024 * 1024;
  std::size_t pending_input = 4 * 1024 * 1024;  // typed or pasted text not yet taken by the program
};

struct SessionOptions {
  std::filesystem::path cwd;
  // Run by the shell instead of an interactive prompt (a program that wants a terminal): the
  // session ends with it. Empty for the user's interactive shell.
  std::string command;
  SessionLimits limits;
  // Called once, from the session's own thread, when its program has ended.
  std::function<void(const std::string& id)> on_ended;
};

// What holds a session, for telling the user which terminals are open.
struct SessionSummary {
  std::string id;
  std::string program;  // what runs in the foreground: the shell, or a program started in it
  bool shown = false;   // a view is attached
};

// The user's login shell (or a program through it) on a pseudo-terminal, in a session and
// process family of its own. One thread per session moves its output to the viewers and their
// input to it. The session ends with its program: the viewers are told, and everything the
// program left running is killed.
class PtySession {
 public:
  static Result<std::shared_ptr<PtySession>> start(std::string id, SessionOptions options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  const std::string& id() const { return id_; }
  pid_t shell_pid() const { return pid_; }
  bool running() const { return !exited_; }
  // The shell's current folder, as the kernel knows it.
  std::optional<std::filesystem::path> shell_cwd() const;

  // Replays the recent output to `viewer`, then streams to it until detached.
  void attach(const std::shared_ptr<Viewer>& viewer);
  void detach(const Viewer* viewer);
  // Queues input for the program; the bytes that did not fit (the program is not reading).
  std::size_t write_input(std::string_view data);
  void resize(unsigned short cols, unsigned short rows);

  // When a viewer last came, went or typed (steady clock): the least recently used idle session
  // is the first to go when room is needed.
  std::chrono::steady_clock::time_point last_used() const;
  // Nobody watches it and it is the user's shell running nothing (a program started in a
  // terminal of its own is what that terminal is for): closing it loses only what it shows.
  bool idle() const;
  SessionSummary summary() const;

  // Ends the program and everything it started, and the session's thread.
  void close();

 private:
  PtySession(std::string id, pid_t pid, std::string family, files::UniqueFd master,
             files::UniqueFd wake, SessionOptions options);
  void pump();
  void finish();
  bool viewers_behind();
  void publish(std::string_view bytes);
  void wake() const;
  void touch();

  const std::string id_;
  const pid_t pid_;
  const std::string family_;
  const std::string program_;
  const bool interactive_;  // the user's shell, not a program it was asked to run
  const SessionLimits limits_;
  const std::function<void(const std::string&)> on_ended_;

  // resize() and summary() come from other threads while close() may drop the descriptor.
  mutable std::mutex master_mutex_;
  files::UniqueFd master_;
  files::UniqueFd wake_;  // an eventfd: new input, or close

  mutable std::mutex mutex_;
  std::string replay_;
  std::string carry_;  // the start of a character whose other bytes have not arrived yet
  std::string input_;
  std::vector<std::shared_ptr<Viewer>> viewers_;

  std::atomic<std::chrono::steady_clock::rep> last_used_;
  std::atomic<bool> exited_{false};  // the shell is reaped: its pid is no longer ours
  std::atomic<bool> closing_{false};
  std::once_flag closed_;
  std::thread thread_;
};

}  // namespace kestrova::terminal
