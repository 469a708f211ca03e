#include "util/task_group.hpp"

#include <exception>
#include <typeinfo>

#include "logging/log.hpp"

namespace kestrova {
namespace {

// An exception that leaves a thread ends the whole process. Whatever a task failed to do, the
// backend stays up: the failure is logged (by its type only, as the text may quote outside
// input), and a deferred answer the task dropped becomes a 500 on its own (HttpSession::defer).
void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& error) {
    logging::info(std::string("kestrova-backend background task failed: ") + typeid(error).name());
  } catch (...) {
    logging::info("kestrova-backend background task failed");
  }
}

}  // namespace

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
                          run_guarded(task);
                          done->store(true);
                        }),
                        done});
}

}  // namespace kestrova
