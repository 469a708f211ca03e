#include "deeplink/deep_link.h"

#include <gtest/gtest.h>

#include "recording_window.h"

namespace kestrova::deeplink {
namespace {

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
    testing::RecordingWindow window;
    window.fail_on = "*";  // every operation fails, and the next one must still run
    testing::RecordingEmitter events;
    std::vector<std::string> log;
    handle_deep_link(c.url, &window, events,
                     [&](std::string_view line) { log.emplace_back(line); });
    std::vector<std::string> emitted;
    for (const auto& [name, payload] : events.events)
      emitted.push_back(name + " " + payload.dump());
    EXPECT_EQ(emitted, c.events) << c.url;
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

TEST(XdgRegistration, DesktopEntryNamesTheExecutableIconAndWindowClass) {
  const auto entry = desktop_entry({.exe = "/opt/My \"K\" $app/kestrova",
                                    .scheme = "kestrova",
                                    .icon = "dev.kestrova",
                                    .wm_class = "Kestrova"});
  for (const char* line :
       {"Exec=\"/opt/My \\\"K\\\" \\$app/kestrova\" %u\n", "MimeType=x-scheme-handler/kestrova;\n",
        "Icon=dev.kestrova\n", "StartupWMClass=Kestrova\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line << " in\n" << entry;
  }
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
