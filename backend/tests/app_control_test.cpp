#include "api/app_control/app_control.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "test_backend.hpp"

namespace kestrova::api {
namespace {

using nlohmann::json;

TEST(AppControl, NormalisesTheControlFile) {
  struct Case {
    const char* file;
    json expected_changes;  // against the defaults
  };
  const Case cases[] = {
      {R"({})", json::object()},
      {R"({"kill_switch": true, "message": "Paused", "updated_at": "2026-12-01T00:00:00Z"})",
       {{"kill_switch", true}, {"message", "Paused"}, {"updated_at", "2026-12-01T00:00:00Z"}}},
      // Only a real boolean switches anything.
      {R"({"kill_switch": "yes", "offline_fallback": 0, "sunsetting": 1})", json::object()},
      {R"({"offline_fallback": false})", {{"offline_fallback", false}}},
      // A minimum version means the build is being sunset.
      {R"({"min_version": "0.3.0"})", {{"min_version", "0.3.0"}, {"sunsetting", true}}},
      {R"({"min_version": ""})", {{"min_version", ""}}},
      {R"({"min_version": 3, "message": ["x"]})", json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto expected = app_control::defaults();
    expected.update(c.expected_changes);
    EXPECT_EQ(app_control::normalise(json::parse(c.file)), expected);
  }
}

TEST(AppControl, AnswersFromTheControlFileOrTheDefaults) {
  test::TestBackend backend;
  const auto control_file = backend.data_dir() / app_control::kFileName;
  const auto fetch = [&] {
    const auto response =
        backend.request("GET", "/api/app/control", "", "Origin: kestrova-ui://localhost\r\n");
    EXPECT_EQ(response.result_int(), 200);
    return test::json_body(response);
  };

  const json defaults = {{"kill_switch", false}, {"min_version", nullptr},
                         {"message", nullptr},   {"updated_at", nullptr},
                         {"sunsetting", false},  {"offline_fallback", true}};
  EXPECT_EQ(fetch(), defaults);

  std::ofstream(control_file) << R"({"kill_switch": true, "message": "Back soon"})";
  const auto switched = fetch();
  EXPECT_EQ(switched["kill_switch"], true);
  EXPECT_EQ(switched["message"], "Back soon");

  // A broken file never locks the user out; it is noted in the log.
  for (const char* broken : {"{not json", "[1, 2]", ""}) {
    SCOPED_TRACE(broken);
    std::ofstream(control_file, std::ios::trunc) << broken;
    EXPECT_EQ(fetch(), defaults);
  }
  const auto entries = backend.app().journal.tail(50);
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
    return entry.text.find("app control ignored") != std::string::npos;
  }));
}

}  // namespace
}  // namespace kestrova::api
