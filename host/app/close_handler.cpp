#include "app/close_handler.h"

#include <string>

namespace kestrova {

bool on_close_requested(BackendHandle& backend, platform::ProcessControl& processes,
                        const std::function<void(std::string_view)>& log,
                        std::chrono::milliseconds grace) {
  const auto child = backend.take();  // the lock is released before the stop
  if (!child) return false;
  if (!processes.stop_child(*child, grace)) {
    log("[kestrova] backend did not stop within " + std::to_string(grace.count()) +
        " ms - killed it");
  }
  return true;
}

}  // namespace kestrova
