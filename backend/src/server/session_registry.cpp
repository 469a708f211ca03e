/*
 * Keeps weak references to live sessions under one mutex so that shutdown can close those still
 * alive. add and live drop expired entries first; close_all sets the closing flag, after which add
 * refuses, and takes the whole list out.
 */
#include "server/session_registry.hpp"

#include <algorithm>

namespace kestrova::server {

bool SessionRegistry::add(const std::shared_ptr<Session>& session) {
  std::lock_guard lock(mutex_);
  if (closing_) return false;
  std::erase_if(sessions_, [](const std::weak_ptr<Session>& s) { return s.expired(); });
  sessions_.push_back(session);
  return true;
}

std::size_t SessionRegistry::live() {
  std::lock_guard lock(mutex_);
  std::erase_if(sessions_, [](const std::weak_ptr<Session>& s) { return s.expired(); });
  return sessions_.size();
}

void SessionRegistry::close_all() {
  std::vector<std::weak_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // The swap empties the member list, so a second close_all finds nothing to close.
    sessions.swap(sessions_);
  }
  // Outside the lock: close() may run code that registers or logs.
  for (const auto& weak : sessions) {
    if (auto session = weak.lock()) session->close();
  }
}

}  // namespace kestrova::server
