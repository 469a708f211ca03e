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
// show them; they end when their project is deleted, when there are too many, or with the
// backend.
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
  };

  Result<std::shared_ptr<PtySession>> start_locked(const std::string& project,
                                                   SessionOptions options);

  const std::size_t max_sessions_;
  const SessionLimits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, Conversation> conversations_;
  std::map<std::string, Entry> sessions_;
};

}  // namespace kestrova::terminal
