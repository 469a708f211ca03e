#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace kestrova::testing {

// Records window operations; `fail_on` names one that reports an error
// ("*" makes every one fail).
class RecordingWindow final : public platform::MainWindow {
 public:
  bool present = true;
  std::string fail_on;
  std::vector<std::string> calls;

  bool exists() override { return present; }
  Status show() override { return record("show"); }
  Status focus() override { return record("focus"); }
  Status unminimize() override { return record("unminimize"); }
  Status minimize() override { return record("minimize"); }
  Status toggle_maximize() override { return record("toggle_maximize"); }
  Status close() override { return record("close"); }
  Status start_dragging() override { return record("start_dragging"); }
  Result<bool> is_maximized() override { return true; }
  Status set_transparent_background() override { return record("transparent"); }
  Status set_webview_transparent_background() override { return record("view_transparent"); }

 private:
  Status record(const std::string& op) {
    calls.push_back(op);
    if (fail_on == "*" || op == fail_on) return Error{op + " failed"};
    return Done{};
  }
};

// Records emitted events as "name payload-json".
class RecordingEmitter final : public platform::EventEmitter {
 public:
  std::vector<std::pair<std::string, nlohmann::json>> events;
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    events.emplace_back(std::string(event), payload);
    return Done{};
  }
};

}  // namespace kestrova::testing
