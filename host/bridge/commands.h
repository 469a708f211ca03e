#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "bridge/bridge_protocol.h"
#include "platform/platform.h"

namespace kestrova::bridge {

// Focus, show and unminimize the main window; the first failure stops it.
// Succeeds without doing anything when the window is gone.
Status focus_main_window(platform::MainWindow* window);

// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t epoch_millis(std::chrono::system_clock::time_point now);

Status send_external_message(platform::MainWindow* window, platform::EventEmitter& events,
                             const std::string& message, const std::string& source,
                             std::chrono::system_clock::time_point now);

// What bridge calls may reach besides the window and the events.
struct ProcessFacilities {
  // Opens a web or mail address with the system's default handler.
  std::function<Status(std::string_view url)> open_url;
  // Starts a new copy of the app, then ends this one (the backend is left to
  // the new copy's stale-port clean-up).
  std::function<Status()> relaunch;
  std::function<Status()> exit;
  // Native folder or file picker: the chosen path (or paths), null when cancelled.
  std::function<Result<nlohmann::json>(const nlohmann::json& options)> open_dialog;
};

// Runs one bridge call. Only the commands the UI uses are served; anything
// else, including every way of starting a program, answers an error.
BridgeReply dispatch(const BridgeCall& call, platform::MainWindow* window,
                     platform::EventEmitter& events, const ProcessFacilities& process);

}  // namespace kestrova::bridge
