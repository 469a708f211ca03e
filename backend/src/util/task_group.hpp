#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrova {

// Runs slow work (scaffolding, conversions) on threads of its own so that no I/O thread waits,
// and joins them all when it goes away: whatever the work uses must outlive the group.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // A task that throws is logged and ends alone; the process goes on.
  void run(std::function<void()> task);

  // Waits for the tasks started so far (the start-up sweep, say) to finish.
  void wait_idle();

  // Set when the group starts to go away: long work (a clone) checks it and gives up.
  const std::atomic<bool>& stopping() const { return stopping_; }

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Task> tasks_;
  std::atomic<bool> stopping_{false};
};

}  // namespace kestrova
