#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kestrova/result.hpp"
#include "terminal/pty_session.hpp"

namespace kestrova::terminal {

// Where a conversation's terminal lives: its folder and project, as the caller resolved them.
struct ConversationPlace {
  std::string project;  // slug, empty without a project
  std::filesystem::path folder;
};

// Every pseudo-terminal of the backend and each conversation's working folder. Sessions are
// named by unguessable ids (whoever holds one may use the session) and outlive the sockets that
// show them; they end with their program, when closed, when their project is deleted, with the
// backend, and, when room is needed for a new one, the least recently used idle one goes first.
class TerminalService {
 public:
  explicit TerminalService(std::size_t max_sessions = 32, SessionLimits limits = {});
  ~TerminalService();
  TerminalService(const TerminalService&) = delete;
  TerminalService& operator=(const TerminalService&) = delete;

  // The conversation's own shell, started in `cwd` unless one is running already.
  Result<std::string> open_conversation_session(const std::string& key,
                                                const ConversationPlace& place,
                                                const std::filesystem::path& cwd);
  // A new shell in the conversation's folder with `command` typed into it.
  Result<std::string> open_command_session(const std::string& key, const ConversationPlace& place,
                                           const std::filesystem::path& cwd,
                                           const std::string& command);
  std::shared_ptr<PtySession> find(const std::string& session_id) const;
  // Ends the session with everything running in it. With a `key`, only a session of that
  // conversation. False when there is no such session.
  bool close_session(const std::string& session_id, const std::optional<std::string>& key = {});

  // The folder the conversation's next command runs in: the last one a command ended in, else
  // where its shell is now, else `fallback`.
  std::filesystem::path working_folder(const std::string& key,
                                       const std::filesystem::path& fallback) const;
  // The conversation's shell's own folder, when it runs.
  std::optional<std::filesystem::path> shell_folder(const std::string& key) const;
  void set_working_folder(const std::string& key, const ConversationPlace& place,
                          const std::filesystem::path& folder);

  // Ends every session of the project, with everything running in it.
  void close_project(const std::string& project);
  void close_all();
  std::size_t session_count() const;

 private:
  struct Conversation {
    std::string project;
    std::optional<std::filesystem::path> folder;  // set by the commands run
    std::string session_id;                       // its own shell
  };
  struct Entry {
    std::shared_ptr<PtySession> session;
    std::string project;
    std::string key;
  };
  using Doomed = std::vector<std::shared_ptr<PtySession>>;

  // Makes room when the limit is reached (ended sessions first, then idle ones, least recently
  // used first) and starts the session. What made room is closed by the caller, unlocked.
  Result<std::shared_ptr<PtySession>> start_locked(const std::string& key,
                                                   const std::string& project,
                                                   SessionOptions options, Doomed& evicted);
  std::string refusal_locked() const;
  void ended(const std::string& session_id);

  const std::size_t max_sessions_;
  const SessionLimits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, Conversation> conversations_;
  std::map<std::string, Entry> sessions_;
};

}  // namespace kestrova::terminal
