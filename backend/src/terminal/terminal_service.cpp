#include "terminal/terminal_service.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "util/random.hpp"

namespace kestrova::terminal {

namespace fs = std::filesystem;

TerminalService::TerminalService(std::size_t max_sessions, SessionLimits limits)
    : max_sessions_(max_sessions), limits_(limits) {}

TerminalService::~TerminalService() { close_all(); }

Result<std::shared_ptr<PtySession>> TerminalService::start_locked(const std::string& project,
                                                                  SessionOptions options) {
  if (sessions_.size() >= max_sessions_) {
    // Make room from sessions whose shell has ended: their output is all they still hold.
    for (auto it = sessions_.begin(); it != sessions_.end() && sessions_.size() >= max_sessions_;) {
      if (!it->second.session->running()) {
        it->second.session->close();
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (sessions_.size() >= max_sessions_) {
    return Error{"too many terminals are open; close a running program first"};
  }
  options.limits = limits_;
  auto session = PtySession::start(random::token(24), options);
  if (!session) return std::move(session).error();
  sessions_[(*session)->id()] = Entry{*session, project};
  return session;
}

Result<std::string> TerminalService::open_conversation_session(const std::string& key,
                                                               const ConversationPlace& place,
                                                               const fs::path& cwd) {
  std::lock_guard lock(mutex_);
  auto& conversation = conversations_[key];
  conversation.project = place.project;
  if (auto it = sessions_.find(conversation.session_id);
      it != sessions_.end() && it->second.session->running()) {
    return conversation.session_id;
  }
  auto session = start_locked(place.project, SessionOptions{cwd, {}, limits_});
  if (!session) return std::move(session).error();
  conversation.session_id = (*session)->id();
  return conversation.session_id;
}

Result<std::string> TerminalService::open_command_session(const std::string& key,
                                                          const ConversationPlace& place,
                                                          const fs::path& cwd,
                                                          const std::string& command) {
  std::lock_guard lock(mutex_);
  conversations_[key].project = place.project;
  auto session = start_locked(place.project, SessionOptions{cwd, command + "\n", limits_});
  if (!session) return std::move(session).error();
  return (*session)->id();
}

std::shared_ptr<PtySession> TerminalService::find(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(session_id);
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
  return shell->shell_cwd();
}

fs::path TerminalService::working_folder(const std::string& key, const fs::path& fallback) const {
  {
    std::lock_guard lock(mutex_);
    const auto it = conversations_.find(key);
    if (it != conversations_.end() && it->second.folder) {
      std::error_code ec;
      if (fs::is_directory(*it->second.folder, ec)) return *it->second.folder;
    }
  }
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
  for (auto& session : doomed) closers.emplace_back([session] { session->close(); });
  for (auto& closer : closers) closer.join();
}

std::size_t TerminalService::session_count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace kestrova::terminal
