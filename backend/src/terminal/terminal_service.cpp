/*
 * Keeps a capped map of pseudo-terminal sessions keyed by random id, plus one record per
 * conversation key holding its project, the folder its last command ended in and the id of its own
 * shell, all guarded by one mutex. The open calls lock it, let start_locked make room by evicting
 * ended or idle sessions and start a PtySession, and then close the evicted sessions once the lock
 * is released. A session that ends on its own removes itself through ended. Every close call runs
 * outside the lock, and close_all runs them in parallel threads.
 */
#include "terminal/terminal_service.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "util/random.hpp"

namespace kestrova::terminal {

namespace fs = std::filesystem;

TerminalService::TerminalService(std::size_t max_sessions, SessionLimits limits)
    : max_sessions_(max_sessions), limits_(limits) {}

TerminalService::~TerminalService() { close_all(); }

Result<std::shared_ptr<PtySession>> TerminalService::start_locked(const std::string& key,
                                                                  const std::string& project,
                                                                  SessionOptions options,
                                                                  Doomed& evicted) {
  // Eviction is considered only once the cap is reached. Sessions that are running and not idle
  // are never candidates.
  if (sessions_.size() >= max_sessions_) {
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> idle;
    for (const auto& [id, entry] : sessions_) {
      if (!entry.session->running()) {
        // Ended sessions get the earliest possible time, so after sorting they go before any idle
        // one.
        idle.emplace_back(std::chrono::steady_clock::time_point::min(), id);
      } else if (entry.session->idle()) {
        idle.emplace_back(entry.session->last_used(), id);
      }
    }
    // Pairs sort by last use, oldest first, with ties broken by id.
    std::sort(idle.begin(), idle.end());
    for (const auto& [used, id] : idle) {
      // Stops as soon as one slot is free. For example, with a cap of 32, 32 sessions and 3
      // candidates, only the first candidate is removed.
      if (sessions_.size() < max_sessions_) break;
      const auto it = sessions_.find(id);
      // The session is handed to the caller instead of being closed here, because closing must
      // happen after the caller drops the lock.
      evicted.push_back(it->second.session);
      sessions_.erase(it);
    }
  }
  // When every session is busy, the request fails with a message that lists them.
  if (sessions_.size() >= max_sessions_) return Error{refusal_locked()};
  options.limits = limits_;
  // Lets a session that ends by itself drop its own entry through ended.
  options.on_ended = [this](const std::string& id) { ended(id); };
  auto session = PtySession::start(random::token(24), std::move(options));
  if (!session) return std::move(session).error();
  // The project and key are stored with the entry so that close_project and a keyed close_session
  // can filter on them.
  sessions_[(*session)->id()] = Entry{*session, project, key};
  return session;
}

std::string TerminalService::refusal_locked() const {
  std::string text = "All " + std::to_string(max_sessions_) +
                     " terminals are in use; end a program in one of them first:";
  bool first = true;
  for (const auto& [id, entry] : sessions_) {
    const auto summary = entry.session->summary();
    text += first ? " " : "; ";
    first = false;
    // An empty key stands for the home terminal.
    text += summary.program + " in " + (entry.key.empty() ? "the home terminal" : entry.key) +
            (summary.shown ? " (shown)" : " (running in the background)");
  }
  return text;
}

void TerminalService::ended(const std::string& session_id) {
  // Declared before the lock, so it is destroyed after the unlock, and any final release of the
  // session happens without the mutex held.
  std::shared_ptr<PtySession> session;  // let go of outside the lock
  std::lock_guard lock(mutex_);
  if (const auto it = sessions_.find(session_id); it != sessions_.end()) {
    session = std::move(it->second.session);
    sessions_.erase(it);
  }
}

Result<std::string> TerminalService::open_conversation_session(const std::string& key,
                                                               const ConversationPlace& place,
                                                               const fs::path& cwd) {
  Doomed evicted;
  // This placeholder is overwritten on both branches below.
  Result<std::string> answer = Error{""};
  {
    std::lock_guard lock(mutex_);
    auto& conversation = conversations_[key];
    conversation.project = place.project;
    // A running shell is reused. One that is still in the map but no longer running is replaced by
    // a new one.
    if (auto it = sessions_.find(conversation.session_id);
        it != sessions_.end() && it->second.session->running()) {
      return conversation.session_id;
    }
    auto session = start_locked(key, place.project, SessionOptions{cwd, {}, limits_, {}}, evicted);
    if (session) {
      // Only this call records the conversation's shell id, so command sessions never become the
      // shell that shell_folder reports.
      conversation.session_id = (*session)->id();
      answer = conversation.session_id;
    } else {
      answer = std::move(session).error();
    }
  }
  // Evicted sessions are closed after unlocking, even when the new session failed to start.
  for (auto& session : evicted) session->close();
  return answer;
}

Result<std::string> TerminalService::open_command_session(const std::string& key,
                                                          const ConversationPlace& place,
                                                          const fs::path& cwd,
                                                          const std::string& command) {
  Doomed evicted;
  Result<std::string> answer = Error{""};
  {
    std::lock_guard lock(mutex_);
    // Recording the project here lets close_project sweep this conversation record too.
    conversations_[key].project = place.project;
    auto session =
        start_locked(key, place.project, SessionOptions{cwd, command, limits_, {}}, evicted);
    if (session) {
      answer = (*session)->id();
    } else {
      answer = std::move(session).error();
    }
  }
  for (auto& session : evicted) session->close();
  return answer;
}

bool TerminalService::close_session(const std::string& session_id,
                                    const std::optional<std::string>& key) {
  std::shared_ptr<PtySession> session;
  {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(session_id);
    // With a key, a session belonging to another conversation answers false, just as a missing one
    // does.
    if (it == sessions_.end() || (key && it->second.key != *key)) return false;
    session = std::move(it->second.session);
    sessions_.erase(it);
  }
  session->close();
  return true;
}

std::shared_ptr<PtySession> TerminalService::find(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(session_id);
  // The caller keeps the session alive through the shared_ptr even if it is removed from the map
  // afterwards.
  return it == sessions_.end() ? nullptr : it->second.session;
}

std::optional<fs::path> TerminalService::shell_folder(const std::string& key) const {
  std::shared_ptr<PtySession> shell;
  {
    std::lock_guard lock(mutex_);
    const auto conversation = conversations_.find(key);
    if (conversation == conversations_.end()) return std::nullopt;
    const auto it = sessions_.find(conversation->second.session_id);
    if (it == sessions_.end()) return std::nullopt;
    shell = it->second.session;
  }
  // The folder is queried outside the lock, on the reference copied above.
  return shell->shell_cwd();
}

fs::path TerminalService::working_folder(const std::string& key, const fs::path& fallback) const {
  {
    std::lock_guard lock(mutex_);
    const auto it = conversations_.find(key);
    // A recorded folder that is no longer a directory is skipped. The error_code keeps
    // is_directory from throwing.
    if (it != conversations_.end() && it->second.folder) {
      std::error_code ec;
      if (fs::is_directory(*it->second.folder, ec)) return *it->second.folder;
    }
  }
  // shell_folder takes the same non-recursive mutex, so it is called only after the scoped lock
  // above has ended.
  if (auto shell = shell_folder(key)) return *shell;
  return fallback;
}

void TerminalService::set_working_folder(const std::string& key, const ConversationPlace& place,
                                         const fs::path& folder) {
  std::lock_guard lock(mutex_);
  auto& conversation = conversations_[key];
  conversation.project = place.project;
  conversation.folder = folder;
}

void TerminalService::close_project(const std::string& project) {
  // An empty project means no project, so sessions without one are never closed together here.
  if (project.empty()) return;
  std::vector<std::shared_ptr<PtySession>> doomed;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second.project == project) {
        doomed.push_back(it->second.session);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(conversations_, [&](const auto& entry) { return entry.second.project == project; });
  }
  for (auto& session : doomed) session->close();
}

void TerminalService::close_all() {
  std::vector<std::shared_ptr<PtySession>> doomed;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : sessions_) doomed.push_back(entry.session);
    sessions_.clear();
    conversations_.clear();
  }
  // Each close waits a moment for its shell; do them side by side.
  std::vector<std::thread> closers;
  // Each thread holds its own reference to its session, and all threads are joined before
  // returning.
  for (auto& session : doomed) closers.emplace_back([session] { session->close(); });
  for (auto& closer : closers) closer.join();
}

std::size_t TerminalService::session_count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace kestrova::terminal
