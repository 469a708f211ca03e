#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "kestrova/result.hpp"

namespace kestrova::platform::linux_impl {

// GTK and WebKit may only be touched from the thread that runs the event loop.
// Every public window or web-view operation goes through here: it runs in
// place on that thread and is posted to it from any other.
class MainThread {
 public:
  // Binds to the calling thread, the one that will run the event loop.
  MainThread() : id_(std::this_thread::get_id()) {}

  bool is_current() const { return std::this_thread::get_id() == id_; }

  // Queues `task` on the event-loop thread and returns at once.
  static void post(std::function<void()> task);

  // Runs `fn` on the event-loop thread and waits for its result. A call from a
  // background task whose loop has already stopped reports that it could not
  // be posted instead of waiting for ever.
  template <class T>
  Result<T> call(std::function<Result<T>()> fn) const {
    if (is_current()) return fn();
    auto task = std::make_shared<std::packaged_task<Result<T>()>>(std::move(fn));
    auto future = task->get_future();
    post([task] { (*task)(); });
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      return Error{"the window operation could not be posted to the event loop"};
    }
    return future.get();
  }

 private:
  std::thread::id id_;
};

}  // namespace kestrova::platform::linux_impl
