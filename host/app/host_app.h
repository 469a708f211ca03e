#pragma once

namespace kestrova {

// The process entry: wires the host up in its fixed order and runs the window
// event loop until the application exits. Returns the exit status.
int run_host();

}  // namespace kestrova
