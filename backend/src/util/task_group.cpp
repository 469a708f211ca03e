#include "util/task_group.hpp"

namespace kestrova {

TaskGroup::~TaskGroup() {
  stopping_ = true;
  std::lock_guard lock(mutex_);
  for (auto& task : tasks_) task.thread.join();
}

void TaskGroup::wait_idle() {
  std::list<Task> started;
  {
    std::lock_guard lock(mutex_);
    started.swap(tasks_);
  }
  // Joined outside the lock: a task may start another.
  for (auto& task : started) task.thread.join();
}

void TaskGroup::run(std::function<void()> task) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  // Finished threads are joined here so the list stays as long as the work in flight.
  tasks_.remove_if([](Task& old) {
    if (!old.done->load()) return false;
    old.thread.join();
    return true;
  });
  tasks_.push_back(Task{std::thread([task = std::move(task), done] {
                          task();
                          done->store(true);
                        }),
                        done});
}

}  // namespace kestrova
