#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/platform.h"

namespace kestrova {

// Managed state: the running backend child, if any. The lock counts as
// poisoned when a holder unwound with an exception; after that nothing is
// stored or taken through it.
class BackendHandle {
 public:
  class Guard {
   public:
    explicit Guard(BackendHandle& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;

    std::optional<platform::ChildHandle>& child() { return owner_->child_; }

   private:
    BackendHandle* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // nullopt when the lock is poisoned.
  std::optional<Guard> lock() {
    Guard guard(*this);
    if (poisoned_) return std::nullopt;
    return std::optional<Guard>(std::move(guard));
  }

  // Stores a new child; an earlier one is dropped, its process left alone.
  bool store(const platform::ChildHandle& child) {
    auto guard = lock();
    if (!guard) return false;
    guard->child() = child;
    return true;
  }

  // Takes the child out, leaving the state empty.
  std::optional<platform::ChildHandle> take() {
    auto guard = lock();
    if (!guard) return std::nullopt;
    return std::exchange(guard->child(), std::nullopt);
  }

 private:
  friend class Guard;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<platform::ChildHandle> child_;
};

}  // namespace kestrova
