#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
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
};

struct SessionLimits {
  std::size_t replay_bytes = 256 * 1024;  // recent output kept for the next attach
  std::size_t viewer_backlog = 1024 * 1024;
  std::size_t pending_input = 1024 * 1024;  // typed or pasted text not yet taken by the program
};

struct SessionOptions {
  std::filesystem::path cwd;
  // Typed into the shell once it starts (a command that wants a terminal), empty for none.
  std::string initial_input;
  SessionLimits limits;
};

// The user's login shell on a pseudo-terminal, in a session (and process group) of its own.
// One thread per session moves its output to the viewers and their input to it. The shell may
// end before the session does: its output stays for replay.
class PtySession {
 public:
  static Result<std::shared_ptr<PtySession>> start(std::string id, const SessionOptions& options);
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
  void write_input(std::string_view data);
  void resize(unsigned short cols, unsigned short rows);

  // Ends the shell and everything started in its session, and the session's thread.
  void close();

 private:
  PtySession(std::string id, pid_t pid, files::UniqueFd master, files::UniqueFd wake,
             SessionLimits limits);
  void pump();
  bool viewers_behind();
  void publish(std::string_view bytes);
  void wake() const;

  const std::string id_;
  const pid_t pid_;
  files::UniqueFd master_;
  files::UniqueFd wake_;  // an eventfd: new input, or close
  const SessionLimits limits_;

  mutable std::mutex mutex_;
  std::string replay_;
  std::string carry_;  // the start of a character whose other bytes have not arrived yet
  std::string input_;
  std::vector<std::shared_ptr<Viewer>> viewers_;

  std::atomic<bool> exited_{false};
  std::atomic<bool> closing_{false};
  std::once_flag closed_;
  std::thread thread_;
};

// Sends SIGKILL to every process whose session is `session_id` (a shell and what it started).
void kill_session_members(pid_t session_id);

}  // namespace kestrova::terminal
