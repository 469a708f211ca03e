#include <gtest/gtest.h>

#include "bridge/commands.h"
#include "recording_window.h"

namespace kestrova::bridge {
namespace {

using FakeWindow = testing::RecordingWindow;
using FakeEmitter = testing::RecordingEmitter;

// Records what the process-level commands were asked to do.
struct FakeProcess {
  std::vector<std::string> calls;
  ProcessFacilities facilities() {
    return {
        .open_url = [this](std::string_view url) -> Status {
          calls.push_back("open " + std::string(url));
          return Done{};
        },
        .relaunch = [this]() -> Status {
          calls.push_back("relaunch");
          return Done{};
        },
        .exit = [this]() -> Status {
          calls.push_back("exit");
          return Done{};
        },
        .open_dialog = [this](const nlohmann::json& options) -> Result<nlohmann::json> {
          calls.push_back("dialog " + options.dump());
          return nlohmann::json("/home/ada/projects");
        },
    };
  }
};

FakeProcess no_process;

BridgeReply call(const std::string& json, platform::MainWindow* window,
                 platform::EventEmitter& events, FakeProcess& process = no_process) {
  auto parsed = parse_call(json);
  EXPECT_TRUE(parsed.has_value()) << json;
  return dispatch(*parsed, window, events, process.facilities());
}

TEST(Commands, FocusWindowFocusesShowsUnminimizesAndStopsAtTheFirstFailure) {
  FakeWindow window;
  FakeEmitter events;
  auto reply = call(R"({"id":1,"cmd":"focus_window"})", &window, events);
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_EQ(window.calls, (std::vector<std::string>{"focus", "show", "unminimize"}));

  window.calls.clear();
  window.fail_on = "show";
  reply = call(R"({"id":2,"cmd":"focus_window"})", &window, events);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "show failed");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"focus", "show"}));
}

TEST(Commands, FocusWindowAfterTheWindowClosedAnswersNull) {
  FakeWindow window;
  window.present = false;
  FakeEmitter events;
  const auto reply = call(R"({"id":3,"cmd":"focus_window"})", &window, events);
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_TRUE(window.calls.empty());
}

TEST(Commands, ExternalMessageIsEmittedEvenEmptyAndEvenWhenFocusFails) {
  FakeWindow window;
  window.fail_on = "focus";
  FakeEmitter events;
  const auto before = epoch_millis(std::chrono::system_clock::now());
  const auto reply =
      call(R"({"id":4,"cmd":"send_external_message","args":{"message":"","source":"cli"}})",
           &window, events);
  EXPECT_TRUE(reply.ok);
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].first, "external-message");
  const auto& payload = events.events[0].second;
  EXPECT_EQ(payload["text"], "");
  EXPECT_EQ(payload["source"], "cli");
  EXPECT_GE(payload["timestamp"].get<std::uint64_t>(), before);
}

TEST(Commands, UnknownAndMalformedCallsAnswerErrors) {
  FakeWindow window;
  FakeEmitter events;
  const struct {
    std::string json, error;
  } cases[] = {
      {R"({"id":5,"cmd":"spawn","args":{"program":"sh"}})", "unknown command: spawn"},
      {R"({"id":6,"cmd":"execute"})", "unknown command: execute"},
      {R"({"id":7,"cmd":"send_external_message","args":{"message":1,"source":"x"}})",
       "invalid args: `message` must be a string"},
      {R"({"id":8,"cmd":"send_external_message","args":{"message":"m"}})",
       "invalid args: `source` must be a string"},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.json, &window, events);
    EXPECT_FALSE(reply.ok) << c.json;
    EXPECT_EQ(reply.value, c.error);
  }
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(window.calls.empty());
}

TEST(Commands, TitleBarWindowOperations) {
  FakeWindow window;
  FakeEmitter events;
  for (const char* cmd :
       {"window_minimize", "window_toggle_maximize", "window_start_dragging", "window_close"}) {
    EXPECT_TRUE(call(std::string(R"({"id":9,"cmd":")") + cmd + "\"}", &window, events).ok);
  }
  EXPECT_EQ(window.calls,
            (std::vector<std::string>{"minimize", "toggle_maximize", "start_dragging", "close"}));
  EXPECT_EQ(call(R"({"id":10,"cmd":"window_is_maximized"})", &window, events).value, true);
  window.present = false;
  EXPECT_EQ(call(R"({"id":11,"cmd":"window_minimize"})", &window, events).value,
            "window not found: main");
}

TEST(Commands, ProcessCommandsCheckTheirArguments) {
  FakeWindow window;
  FakeEmitter events;
  FakeProcess process;
  EXPECT_TRUE(call(R"({"id":1,"cmd":"opener_open_url","args":{"url":"https://example.com/a"}})",
                   &window, events, process)
                  .ok);
  for (const char* url : {"file:///etc/passwd", "kestrova-ui://localhost/", "javascript:x", ""}) {
    const nlohmann::json request{{"id", 2}, {"cmd", "opener_open_url"}, {"args", {{"url", url}}}};
    const auto reply = call(request.dump(), &window, events, process);
    EXPECT_FALSE(reply.ok) << url;
  }
  EXPECT_TRUE(call(R"({"id":3,"cmd":"app_relaunch"})", &window, events, process).ok);
  const auto picked =
      call(R"({"id":4,"cmd":"dialog_open","args":{"directory":true}})", &window, events, process);
  EXPECT_EQ(picked.value, "/home/ada/projects");
  EXPECT_FALSE(
      call(R"({"id":5,"cmd":"dialog_open","args":{"directory":"yes"}})", &window, events, process)
          .ok);
  EXPECT_EQ(process.calls, (std::vector<std::string>{"open https://example.com/a", "relaunch",
                                                     R"(dialog {"directory":true})"}));
}

TEST(Commands, EpochMillisIsZeroBeforeTheEpoch) {
  using namespace std::chrono;
  EXPECT_EQ(epoch_millis(system_clock::time_point(milliseconds(-5))), 0u);
  EXPECT_EQ(epoch_millis(system_clock::time_point(milliseconds(1234))), 1234u);
}

}  // namespace
}  // namespace kestrova::bridge
