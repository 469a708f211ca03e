#include "identity/preferences.hpp"

#include <gtest/gtest.h>

#include "test_backend.hpp"

namespace kestrova::api {
namespace {

using nlohmann::json;

// Signs a user in the way the app and the browser do, through the local page.
void sign_in(test::TestBackend& backend, std::string_view email) {
  const auto started =
      test::json_body(backend.post_json("/api/auth/start", {{"provider", "github"}}));
  const auto state = started["state"].get<std::string>();
  const auto response = backend.request(
      "POST", "/auth/local/authorize",
      "state=" + state + "&email=" + std::string(email) + "&display_name=Someone&action=continue",
      "Content-Type: application/x-www-form-urlencoded\r\n");
  ASSERT_EQ(response.result_int(), 200) << response.body();
}

TEST(Preferences, NormalisesLanguageCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"es", "es"}, {" ES ", "es"}, {"es-MX", "es"},  {"en", "en"},
      {"fr", "en"}, {"", "en"},     {"espanol", "en"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(identity::normalise_language(in), out) << in;
}

TEST(Preferences, BelongToTheSignedInUserOnly) {
  test::TestBackend backend;
  for (const char* method : {"GET", "PUT"}) {
    const auto response =
        backend.request(method, "/api/account/preferences", method[0] == 'P' ? "{}" : "");
    EXPECT_EQ(response.result_int(), 401) << method;
    EXPECT_EQ(test::json_body(response), json({{"detail", "not signed in"}}));
  }

  sign_in(backend, "ada@example.com");
  const json defaults = {{"telemetry_opt_in", true},
                         {"language", "en"},
                         {"display_name_override", nullptr},
                         {"updated_at", nullptr}};
  EXPECT_EQ(test::json_body(backend.request("GET", "/api/account/preferences")), defaults);
  ASSERT_EQ(
      backend.put_json("/api/account/preferences", {{"telemetry_opt_in", false}}).result_int(),
      200);

  // Another user has their own.
  sign_in(backend, "grace@example.com");
  EXPECT_EQ(test::json_body(backend.request("GET", "/api/account/preferences")), defaults);
  sign_in(backend, "ada@example.com");
  EXPECT_EQ(test::json_body(backend.request("GET", "/api/account/preferences"))["telemetry_opt_in"],
            false);
}

TEST(Preferences, MergesEachChangeIntoTheStoredOnes) {
  test::TestBackend backend;
  sign_in(backend, "ada@example.com");
  struct Step {
    json change;
    json expected;  // the fields that differ from the defaults afterwards
  };
  const Step steps[] = {
      {{{"telemetry_opt_in", false}}, {{"telemetry_opt_in", false}}},
      {{{"language", "ES"}}, {{"telemetry_opt_in", false}, {"language", "es"}}},
      {{{"display_name_override", "  Countess  "}, {"unknown", 1}, {"updated_at", "forged"}},
       {{"telemetry_opt_in", false}, {"language", "es"}, {"display_name_override", "Countess"}}},
      {{{"language", "fr"}}, {{"telemetry_opt_in", false}, {"display_name_override", "Countess"}}},
      {{{"display_name_override", "   "}, {"telemetry_opt_in", true}}, json::object()},
      {{{"display_name_override", "Ada"}}, {{"display_name_override", "Ada"}}},
      {{{"display_name_override", nullptr}}, json::object()},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change.dump());
    const auto response = backend.put_json("/api/account/preferences", step.change);
    ASSERT_EQ(response.result_int(), 200) << response.body();
    auto answer = test::json_body(response);
    // What was stored is what the answer says.
    EXPECT_EQ(test::json_body(backend.request("GET", "/api/account/preferences")), answer);
    EXPECT_TRUE(answer["updated_at"].is_string());
    EXPECT_NE(answer["updated_at"], "forged");
    answer.erase("updated_at");
    json expected = {
        {"telemetry_opt_in", true}, {"language", "en"}, {"display_name_override", nullptr}};
    expected.update(step.expected);
    EXPECT_EQ(answer, expected);
  }

  // The override is the name the sign-in status reports.
  backend.put_json("/api/account/preferences", {{"display_name_override", "The Countess"}});
  EXPECT_EQ(test::json_body(backend.request("GET", "/api/auth/status"))["user"]["display_name"],
            "The Countess");
}

TEST(Preferences, RefusesMalformedChangesWithoutWriting) {
  test::TestBackend backend;
  sign_in(backend, "ada@example.com");
  const std::pair<std::string, const char*> cases[] = {
      {"{oops", "request body is not valid JSON"},
      {"", "request body is not valid JSON"},
      {R"(["en"])", "request body must be a JSON object"},
      {R"({"language": "es", "telemetry_opt_in": "no"})", "telemetry_opt_in must be a boolean"},
      {R"({"telemetry_opt_in": null})", "telemetry_opt_in must be a boolean"},
      {R"({"telemetry_opt_in": false, "language": 1})", "language must be a string"},
      {R"({"language": "es", "display_name_override": 7})",
       "display_name_override must be a string or null"},
      {R"({"display_name_override": ")" + std::string(101, 'x') + R"("})",
       "display_name_override is too long (at most 100 characters)"},
      {R"({"display_name_override": "two\nlines"})",
       "display_name_override must be one line of text"},
  };
  for (const auto& [body, detail] : cases) {
    SCOPED_TRACE(body.substr(0, 60));
    const auto response = backend.request("PUT", "/api/account/preferences", body,
                                          "Content-Type: application/json\r\n");
    EXPECT_EQ(response.result_int(), 400);
    EXPECT_EQ(test::json_body(response), json({{"detail", detail}}));
  }
  EXPECT_EQ(test::json_body(backend.request("GET", "/api/account/preferences"))["updated_at"],
            nullptr);
}

}  // namespace
}  // namespace kestrova::api
