#pragma once

namespace kestrova {

// The process entry: wires the host up in its fixed order and runs the window
// event loop until the application exits. Returns the exit status. The only
// argument the host ever gets is a kestrova: link the desktop opened it with.
int run_host(int argc, char** argv);

}  // namespace kestrova
