#include "deeplink/deep_link.h"

#include <gtest/gtest.h>

namespace kestrova::deeplink {
namespace {

class Window final : public platform::MainWindow {
 public:
  std::vector<std::string> calls;
  bool exists() override { return true; }
  Status show() override { return record("show"); }
  Status focus() override { return record("focus"); }
  Status unminimize() override { return record("unminimize"); }
  Status minimize() override { return record("minimize"); }
  Status toggle_maximize() override { return record("toggle_maximize"); }
  Status close() override { return record("close"); }
  Status start_dragging() override { return record("start_dragging"); }
  Result<bool> is_maximized() override { return false; }
  Status set_transparent_background() override { return record("transparent"); }
  Status set_webview_transparent_background() override { return record("view_transparent"); }

 private:
  // Every operation fails, and the next one must still run.
  Status record(const std::string& op) {
    calls.push_back(op);
    return Error{op + " failed"};
  }
};

class Events final : public platform::EventEmitter {
 public:
  std::vector<std::string> emitted;
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    emitted.push_back(std::string(event) + " " + payload.dump());
    return ok_status();
  }
};

TEST(DeepLink, RoutesApprovalLinksAndLogsOtherKestrovaLinks) {
  const struct {
    const char* url;
    std::vector<std::string> events;
    std::vector<std::string> log;
    bool window_forward;
  } cases[] = {
      {"kestrova://approvals/123", {"approval-deep-link \"123\""}, {}, true},
      {"kestrova://approvals/123/extra?x=1#y", {"approval-deep-link \"123\""}, {}, true},
      {"kestrova://approvals", {"approval-deep-link \"\""}, {}, true},
      {"kestrova://approvals/", {"approval-deep-link \"\""}, {}, true},
      {"kestrova://approvals/a%2Fb", {"approval-deep-link \"a%2Fb\""}, {}, true},
      {"KESTROVA://approvals/9", {"approval-deep-link \"9\""}, {}, true},
      {"kestrova://APPROVALS/1",
       {},
       {"[kestrova] unhandled deep link: kestrova://APPROVALS/1"},
       true},
      {"kestrova://projects/x",
       {},
       {"[kestrova] unhandled deep link: kestrova://projects/x"},
       true},
      {"https://approvals/1", {}, {}, false},
      {"not a url", {}, {}, false},
      {"", {}, {}, false},
  };
  for (const auto& c : cases) {
    Window window;
    Events events;
    std::vector<std::string> log;
    handle_deep_link(c.url, &window, events,
                     [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_EQ(events.emitted, c.events) << c.url;
    EXPECT_EQ(log, c.log) << c.url;
    const std::vector<std::string> forward{"show", "focus", "unminimize"};
    EXPECT_EQ(window.calls, c.window_forward ? forward : std::vector<std::string>{}) << c.url;
  }
}

}  // namespace
}  // namespace kestrova::deeplink

#include "deeplink/xdg_registration.h"

namespace kestrova::deeplink {
namespace {

TEST(XdgRegistration, DesktopEntryQuotesTheExecutable) {
  const auto entry = desktop_entry("/opt/My \"K\" $app/kestrova", "kestrova");
  EXPECT_NE(entry.find("Exec=\"/opt/My \\\"K\\\" \\$app/kestrova\" %u\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/kestrova;\n"), std::string::npos);
}

TEST(XdgRegistration, SetsTheDefaultHandlerAndKeepsEverythingElse) {
  const std::string mime = "x-scheme-handler/kestrova";
  const struct {
    std::string before, after;
  } cases[] = {
      {"", "[Default Applications]\nx-scheme-handler/kestrova=k.desktop\n"},
      {"[Added Associations]\ntext/plain=a.desktop\n",
       "[Added Associations]\ntext/plain=a.desktop\n\n[Default Applications]\n"
       "x-scheme-handler/kestrova=k.desktop\n"},
      {"[Default Applications]\nx-scheme-handler/kestrova=old.desktop\ntext/html=b.desktop\n",
       "[Default Applications]\nx-scheme-handler/kestrova=k.desktop\ntext/html=b.desktop\n"},
      {"[Default Applications]\ntext/html=b.desktop\n[Added Associations]\ntext/plain=a.desktop\n",
       "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/kestrova=k.desktop\n"
       "[Added Associations]\ntext/plain=a.desktop\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_default_handler(c.before, mime, "k.desktop"), c.after) << c.before;
    // Registering again changes nothing.
    EXPECT_EQ(with_default_handler(c.after, mime, "k.desktop"), c.after);
  }
}

}  // namespace
}  // namespace kestrova::deeplink
