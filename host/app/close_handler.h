#pragma once

#include "app/backend_handle.h"
#include "platform/platform.h"

namespace kestrova {

// A close request on the main window: take the backend child out of the
// managed state and kill it. The close goes ahead whatever happens here.
// Returns whether a child was taken.
bool on_close_requested(BackendHandle& backend, platform::ProcessControl& processes);

}  // namespace kestrova
