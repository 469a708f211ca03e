#include "app/close_handler.h"

namespace kestrova {

bool on_close_requested(BackendHandle& backend, platform::ProcessControl& processes) {
  const auto child = backend.take();  // the lock is released before the kill
  if (!child) return false;
  processes.kill_child(*child);
  return true;
}

}  // namespace kestrova
