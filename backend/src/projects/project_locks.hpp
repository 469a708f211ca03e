#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

// One lock per project for work that reads a project file and writes it back (PRD imports):
// two at once would each start from the same old text and one would lose the other's part.
namespace kestrova::projects {

class ProjectLocks {
 public:
  std::unique_lock<std::mutex> lock(const std::string& slug) {
    std::shared_ptr<std::mutex> mutex;
    {
      std::lock_guard guard(mutex_);
      auto& slot = locks_[slug];
      if (!slot) slot = std::make_shared<std::mutex>();
      mutex = slot;
    }
    // The map keeps every mutex alive, so the reference stays valid after `mutex` goes.
    return std::unique_lock(*mutex);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

// The locks of this process (one backend per data directory).
inline ProjectLocks& project_locks() {
  static ProjectLocks locks;
  return locks;
}

}  // namespace kestrova::projects
