#include "app/navigation.h"

#include <gtest/gtest.h>

namespace kestrova {

TEST(Navigation, StaysOnTheAppAndHandsWebLinksToTheSystem) {
  const struct {
    const char* uri;
    NavigationDecision decision;
  } cases[] = {
      {"kestrova-ui://localhost/index.html", NavigationDecision::kAllow},
      {"kestrova-ui://localhost/", NavigationDecision::kAllow},
      {"kestrova-ui://localhost", NavigationDecision::kAllow},
      {"kestrova-ui://localhost.evil.example/", NavigationDecision::kBlock},
      {"kestrova-ui://other/index.html", NavigationDecision::kBlock},
      {"about:blank", NavigationDecision::kAllow},
      {"https://example.com/docs", NavigationDecision::kOpenExternally},
      {"HTTP://example.com", NavigationDecision::kOpenExternally},
      {"mailto:team@example.com", NavigationDecision::kOpenExternally},
      {"file:///etc/passwd", NavigationDecision::kBlock},
      {"javascript:alert(1)", NavigationDecision::kBlock},
      {"kestrova://approvals/1", NavigationDecision::kBlock},
      {"", NavigationDecision::kBlock},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.uri), c.decision) << c.uri;
}

}  // namespace kestrova
