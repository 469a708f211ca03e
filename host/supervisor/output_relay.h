#pragma once

#include "platform/platform.h"
#include "supervisor/port_cleanup.h"

namespace kestrova::supervisor {

// Copies the backend's output lines, prefixed "[backend] ", until the stream
// ends or the child terminates.
void relay_backend_output(platform::SidecarOutput& output, const LogLine& log);

// "code: Some(0), signal: None"-style text is not ours to copy; this writes
// "code 0, signal none" with either part possibly absent.
std::string termination_text(const platform::SidecarEvent& event);

}  // namespace kestrova::supervisor
