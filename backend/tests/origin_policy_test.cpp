#include "server/origin_policy.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace kestrova::server {
namespace {

TEST(OriginPolicy, ScreensRequestsByHostAndOrigin) {
  const OriginPolicy policy{allowed_origins("http://extra.test:3000,http://localhost:5173"), 8005};
  struct Case {
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
    Verdict expected;
  };
  const Case cases[] = {
      // Non-browser clients send no Origin.
      {"127.0.0.1:8005", std::nullopt, Verdict::allowed},
      {"localhost:8005", "kestrova-ui://localhost", Verdict::allowed},
      {"LocalHost:8005", "http://localhost:5173", Verdict::allowed},
      // The dev server's other name is not listed here.
      {"[::1]:8005", "http://127.0.0.1:5173", Verdict::origin_not_allowed},
      {"127.0.0.1:8005", "http://extra.test:3000", Verdict::allowed},
      {std::nullopt, std::nullopt, Verdict::missing_host},
      // DNS rebinding: the name resolves to loopback but arrives as itself.
      {"evil.example:8005", std::nullopt, Verdict::host_not_allowed},
      {"127.0.0.1.evil.example:8005", std::nullopt, Verdict::host_not_allowed},
      {"localhost.evil.example:8005", "kestrova-ui://localhost", Verdict::host_not_allowed},
      {"127.0.0.1:8006", std::nullopt, Verdict::host_not_allowed},
      {"127.0.0.1", std::nullopt, Verdict::host_not_allowed},
      {"localhost:", std::nullopt, Verdict::host_not_allowed},
      {"localhost:8005x", std::nullopt, Verdict::host_not_allowed},
      {"", std::nullopt, Verdict::host_not_allowed},
      {"127.0.0.1:8005", "http://evil.example", Verdict::origin_not_allowed},
      {"127.0.0.1:8005", "null", Verdict::origin_not_allowed},
      {"127.0.0.1:8005", "", Verdict::origin_not_allowed},
      {"127.0.0.1:8005", "kestrova-ui://localhost.evil.example", Verdict::origin_not_allowed},
      {"127.0.0.1:8005", "http://localhost:5174", Verdict::origin_not_allowed},
      {"127.0.0.1:8005", "https://localhost:5173", Verdict::origin_not_allowed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host.value_or("<no host>")) + " / " +
                 std::string(c.origin.value_or("<no origin>")));
    EXPECT_EQ(check_request(policy, c.host, c.origin), c.expected);
  }
}

TEST(OriginPolicy, OwnOriginOnlyWhereAdmitted) {
  const OriginPolicy policy{default_allowed_origins(), 8005};
  struct Case {
    std::string_view origin;
    Verdict admitted;  // with admit_own_origin
  };
  const Case cases[] = {
      {"http://127.0.0.1:8005", Verdict::allowed},
      {"http://localhost:8005", Verdict::allowed},
      {"http://[::1]:8005", Verdict::allowed},
      {"http://127.0.0.1:8006", Verdict::origin_not_allowed},
      {"https://127.0.0.1:8005", Verdict::origin_not_allowed},
      {"http://127.0.0.1:8005.evil.example", Verdict::origin_not_allowed},
      {"null", Verdict::origin_not_allowed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(check_request(policy, "127.0.0.1:8005", c.origin, true), c.admitted);
    EXPECT_EQ(check_request(policy, "127.0.0.1:8005", c.origin), Verdict::origin_not_allowed);
  }
  // Admitting the own origin never lifts the Host check.
  EXPECT_EQ(check_request(policy, "evil.example:8005", "http://127.0.0.1:8005", true),
            Verdict::host_not_allowed);
}

TEST(OriginPolicy, ShippedDefaultsTrustOnlyTheApp) {
  const OriginPolicy policy{allowed_origins(std::nullopt), 8005};
  EXPECT_EQ(check_request(policy, "127.0.0.1:8005", "kestrova-ui://localhost"), Verdict::allowed);
  // Any page served on the dev server's address would otherwise drive the backend.
  for (const auto* origin : {"http://localhost:5173", "http://127.0.0.1:5173"}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(check_request(policy, "127.0.0.1:8005", origin), Verdict::origin_not_allowed);
  }
}

TEST(OriginPolicy, HostWithoutPortOnlyOnPort80) {
  EXPECT_TRUE(is_host_allowed("localhost", 80));
  EXPECT_FALSE(is_host_allowed("localhost", 8005));
}

TEST(OriginPolicy, ExtraOriginsAreTrimmedAndEmptyEntriesIgnored) {
  const auto defaults = default_allowed_origins();
  EXPECT_EQ(allowed_origins(std::nullopt), defaults);
  EXPECT_EQ(allowed_origins(" , ,"), defaults);

  auto expected = defaults;
  expected.push_back("https://a.test");
  expected.push_back("http://b.test:3000");
  EXPECT_EQ(allowed_origins(" https://a.test ,, http://b.test:3000/ ,kestrova-ui://localhost"),
            expected);
}

}  // namespace
}  // namespace kestrova::server
