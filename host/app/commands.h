#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "bridge/bridge_protocol.h"
#include "platform/platform.h"

namespace kestrova::commands {

// Focus, show and unminimize the main window; the first failure stops it.
// Succeeds without doing anything when the window is gone.
Status focus_main_window(platform::MainWindow* window);

// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t epoch_millis(std::chrono::system_clock::time_point now);

Status send_external_message(platform::MainWindow* window, platform::EventEmitter& events,
                             const std::string& message, const std::string& source,
                             std::chrono::system_clock::time_point now);

// Runs one bridge call. Only the commands the UI uses are served; anything
// else, including every way of starting a program, answers an error.
bridge::BridgeReply dispatch(const bridge::BridgeCall& call, platform::MainWindow* window,
                             platform::EventEmitter& events);

}  // namespace kestrova::commands
