/*
 * Tests the sign-in flow end to end against a running test backend: the app's start and poll
 * calls, the browser's authorize page and form, and the status and sign-out routes. The AuthTest
 * fixture plays both sides. start hands out a state, page and submit act on it as the browser
 * would, and poll and status read the outcome. Invites are written straight into the database
 * through the app's write connection, and sql changes rows to force revocation or expiry. Each
 * test gets a fresh fixture and so its own backend_, so no database rows carry over between tests.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "http/url.hpp"
#include "identity/team_store.hpp"
#include "test_backend.hpp"
#include "util/clock.hpp"

namespace kestrova::api {
namespace {

using nlohmann::json;

// Form-encodes one value.
std::string encode(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Four chars fit '%', two hex digits and the terminator, because an unsigned char never
      // needs more than two hex digits.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The backend with helpers that play the app's and the browser's parts of a sign-in.
class AuthTest : public ::testing::Test {
 protected:
  // The backend's own origin. submit sends it as the default Origin, and the authorize_url the
  // backend returns is expected to start with it.
  std::string own_origin() const { return "http://127.0.0.1:" + std::to_string(backend_.port()); }

  json status() { return test::json_body(backend_.request("GET", "/api/auth/status")); }

  // POST /api/auth/start; returns the answer's body, or fails the test.
  json start(const json& body = {{"provider", "github"}}) {
    // EXPECT rather than ASSERT: a refused start still returns the parsed body, and the test
    // carries on and reports later failures too.
    const auto response = backend_.post_json("/api/auth/start", body);
    EXPECT_EQ(response.result_int(), 200) << response.body();
    return test::json_body(response);
  }

  json poll(const std::string& state) {
    const auto response = backend_.post_json("/api/auth/poll", {{"state", state}});
    EXPECT_EQ(response.result_int(), 200) << response.body();
    return test::json_body(response);
  }

  test::ClientResponse page(const std::string& state) {
    return backend_.request("GET", "/auth/local/authorize?state=" + encode(state));
  }

  // The browser submitting the sign-in form, from the page's own origin by default.
  test::ClientResponse submit(const std::string& state, std::string_view action,
                              std::string_view email = "", std::string_view name = "",
                              std::optional<std::string> origin = {}) {
    // action is appended without encoding, so callers pass only the plain words "continue" or
    // "cancel".
    const auto body = "state=" + encode(state) + "&email=" + encode(email) +
                      "&display_name=" + encode(name) + "&action=" + std::string(action);
    std::string headers = "Content-Type: application/x-www-form-urlencoded\r\n";
    // An unset origin means the page's own origin. An explicitly empty string sends no Origin
    // header at all, a case the origin test relies on.
    const auto from = origin.value_or(own_origin());
    if (!from.empty()) headers += "Origin: " + from + "\r\n";
    return backend_.request("POST", "/auth/local/authorize", body, headers);
  }

  // A whole sign-in; returns the status afterwards.
  json sign_in(std::string_view email, std::string_view name,
               json start_body = {{"provider", "github"}}) {
    // Runs start, submit and poll in turn and then returns the status the backend reports right
    // after the attempt finishes.
    const auto state = start(start_body)["state"].get<std::string>();
    const auto response = submit(state, "continue", email, name);
    EXPECT_EQ(response.result_int(), 200) << response.body();
    EXPECT_EQ(poll(state)["status"], "signed_in");
    return status();
  }

  std::string invite(const std::string& email, const std::string& role,
                     std::chrono::hours valid_for = std::chrono::hours(24 * 7)) {
    // Writes the invite directly through the database rather than over HTTP. It yields "no team"
    // until someone has signed in and founded the team, so tests sign in first.
    return backend_.app()
        .db
        .write([&](storage::Connection& c) -> Result<std::string> {
          auto team = identity::team_id(c);
          if (!team || !team.value()) return Error{"no team"};
          const auto now = SystemClock::now();
          // The expiry is now plus valid_for, so a negative duration such as hours(-1) makes an
          // invite that expired an hour ago.
          return identity::create_invite(c, *team.value(), email, role, std::nullopt,
                                         iso8601_utc(now), iso8601_utc(now + valid_for));
        })
        .value();
  }

  void sql(const char* statement) {
    // A fatal assertion here leaves only this helper. The calling test keeps running after a
    // failed statement.
    ASSERT_TRUE(backend_.app().db.write([&](storage::Connection& c) -> Status {
      auto query = c.prepare(statement);
      // A statement that fails to prepare returns its error; otherwise the result of running it is
      // returned.
      return query ? query->run() : std::move(query).error();
    }));
  }

  test::TestBackend backend_;
};

TEST_F(AuthTest, SignsInThroughTheLocalPage) {
  EXPECT_EQ(status(), json({{"signed_in", false}, {"user", nullptr}}));

  const auto started = start({{"provider", "google"}});
  const auto state = started["state"].get<std::string>();
  // The state must be long enough to work as a secret that cannot be guessed.
  EXPECT_GE(state.size(), 40u);
  EXPECT_EQ(started["authorize_url"],
            own_origin() + "/auth/local/authorize?state=" + state);  // URL-safe as it is
  EXPECT_EQ(poll(state), json({{"status", "pending"}}));

  const auto form = page(state);
  EXPECT_EQ(form.result_int(), 200);
  EXPECT_EQ(form[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_TRUE(contains(form["Content-Security-Policy"], "default-src 'none'"));
  EXPECT_TRUE(contains(form.body(), "<title>Kestrova"));
  EXPECT_TRUE(contains(form.body(), "Google"));
  EXPECT_TRUE(contains(form.body(), "name=\"state\" value=\"" + state + "\""));

  // The surrounding spaces in the address are trimmed, as the stored email shows. The name's angle
  // brackets are escaped in the HTML but stored exactly as typed.
  const auto done = submit(state, "continue", " ada@example.com ", "Ada <Lovelace>");
  EXPECT_EQ(done.result_int(), 200);
  EXPECT_TRUE(contains(done.body(), "Ada &lt;Lovelace&gt;"));
  EXPECT_FALSE(contains(done.body(), "<Lovelace>"));
  EXPECT_EQ(poll(state), json({{"status", "signed_in"}}));

  // The first user founds the team and administers it.
  const auto first = status();
  EXPECT_EQ(first["signed_in"], true);
  EXPECT_EQ(first["user"]["email"], "ada@example.com");
  EXPECT_EQ(first["user"]["display_name"], "Ada <Lovelace>");
  EXPECT_EQ(first["user"]["roles"], json({"admin"}));
  EXPECT_TRUE(first["user"]["user_id"].get<std::string>().starts_with("u_"));

  // The link is spent.
  EXPECT_EQ(page(state).result_int(), 410);
  // A state that has signed in once gives 410 to both the page and the form, even for a different
  // address.
  EXPECT_EQ(submit(state, "continue", "eve@example.com", "Eve").result_int(), 410);

  // Sign-out, then a second user: not the founder, so no role without an invite.
  EXPECT_EQ(test::json_body(backend_.request("POST", "/api/auth/signout")),
            json({{"signed_in", false}, {"user", nullptr}}));
  EXPECT_EQ(status()["signed_in"], false);
  const auto second = sign_in("grace@example.com", "Grace");
  EXPECT_EQ(second["user"]["roles"], json::array());
  // The same address through the other provider is the same account, still the admin.
  const auto again = sign_in("ADA@example.com", "Ada", {{"provider", "github"}});
  EXPECT_EQ(again["user"]["user_id"], first["user"]["user_id"]);
  EXPECT_EQ(again["user"]["roles"], json({"admin"}));

  // The state is a secret: neither logged nor stored as it is.
  for (const auto& entry : backend_.app().journal.tail(1000)) {
    EXPECT_FALSE(contains(entry.text, state)) << entry.text;
  }
  // Reads the raw database file and its write-ahead log, so the state must not appear even in
  // pages that have not yet been checkpointed.
  for (const char* file : {"kestrova.db", "kestrova.db-wal"}) {
    std::ifstream in(backend_.data_dir() / file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(contains(bytes, state)) << file;
  }
}

TEST_F(AuthTest, CancelEndsTheAttemptWithAReason) {
  const auto state = start()["state"].get<std::string>();
  const auto cancelled = submit(state, "cancel");
  EXPECT_EQ(cancelled.result_int(), 200);
  EXPECT_TRUE(contains(cancelled.body(), "Sign-in cancelled"));

  const auto polled = poll(state);
  EXPECT_EQ(polled["status"], "error");
  EXPECT_TRUE(contains(polled["error"].get<std::string>(), "cancelled"));
  // Cancelling closes the attempt: a later continue is answered with 410, not accepted.
  EXPECT_EQ(submit(state, "continue", "ada@example.com", "Ada").result_int(), 410);
  EXPECT_EQ(status()["signed_in"], false);
}

TEST_F(AuthTest, TheFormRefusesBadIdentitiesAndKeepsTheAttempt) {
  const auto state = start()["state"].get<std::string>();
  struct Case {
    const char* email;
    std::string name;
    const char* message;
  };
  const Case cases[] = {
      {"not-an-address", "Ada", "Enter a valid e-mail address."},
      {"<script>alert(1)</script>@x", "Ada", "Enter a valid e-mail address."},
      {"ada@example.com", "   ", "Enter the name to show for you."},
      {"ada@example.com", std::string(101, 'a'), "at most 100 characters"},
      {"ada@example.com", "Ada\nLovelace", "at most 100 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    const auto response = submit(state, "continue", c.email, c.name);
    EXPECT_EQ(response.result_int(), 400);
    EXPECT_TRUE(contains(response.body(), c.message));
    EXPECT_FALSE(contains(response.body(), "<script>"));  // values shown again are escaped
  }
  // Refused submissions do not end the attempt; it is still pending and usable.
  EXPECT_EQ(poll(state)["status"], "pending");
  EXPECT_EQ(status()["signed_in"], false);
}

TEST_F(AuthTest, OnlyThePageRoutesAdmitTheBackendsOwnOrigin) {
  const auto port = std::to_string(backend_.port());
  struct Case {
    std::string origin;  // empty: no Origin header
    unsigned status;
  };
  const Case cases[] = {
      {"", 200},
      {"http://127.0.0.1:" + port, 200},
      {"http://localhost:" + port, 200},
      {"http://127.0.0.1:1", 403},
      {"http://evil.example", 403},
      {"null", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const auto state = start()["state"].get<std::string>();
    EXPECT_EQ(submit(state, "cancel", "", "", c.origin).result_int(), c.status);
    // An admitted cancel turns the attempt into an error, while a refused one leaves it pending.
    EXPECT_EQ(poll(state)["status"], c.status == 200 ? "error" : "pending");
  }
  // The API itself does not admit it.
  EXPECT_EQ(
      backend_.request("GET", "/api/auth/status", "", "Origin: http://127.0.0.1:" + port + "\r\n")
          .result_int(),
      403);
}

TEST_F(AuthTest, InvitesAreCheckedAtStartAndAtTheEnd) {
  sign_in("owner@example.com", "Owner");
  const auto bob_invite = invite("Bob@Example.com", "architect");
  const auto stale_invite = invite("carol@example.com", "developer", std::chrono::hours(-1));

  // An unknown token and an expired one get the same 404 and detail, so the answer does not tell
  // them apart.
  for (const auto& token : {std::string("inv_unknown"), stale_invite}) {
    SCOPED_TRACE(token);
    const auto refused =
        backend_.post_json("/api/auth/start", {{"provider", "github"}, {"invite_token", token}});
    EXPECT_EQ(refused.result_int(), 404);
    EXPECT_EQ(test::json_body(refused), json({{"detail", "invite not found or expired"}}));
  }

  // Spaces around the token are trimmed before it is looked up.
  const auto state =
      start({{"provider", "github"}, {"invite_token", " " + bob_invite + " "}})["state"]
          .get<std::string>();
  EXPECT_TRUE(contains(page(state).body(), "Bob@Example.com"));
  // Another address than the invited one: refused on the page, the attempt still open.
  const auto wrong = submit(state, "continue", "mallory@example.com", "Mallory");
  EXPECT_EQ(wrong.result_int(), 403);
  EXPECT_TRUE(contains(wrong.body(), "another e-mail address"));
  EXPECT_EQ(poll(state)["status"], "pending");

  EXPECT_EQ(submit(state, "continue", "bob@example.com", "Bob").result_int(), 200);
  EXPECT_EQ(poll(state)["status"], "signed_in");
  // The new user's roles come from the invite rather than being empty.
  EXPECT_EQ(status()["user"]["roles"], json({"architect"}));

  // Used now.
  EXPECT_EQ(
      backend_.post_json("/api/auth/start", {{"provider", "github"}, {"invite_token", bob_invite}})
          .result_int(),
      404);

  // An invite revoked while the browser page is open ends the attempt with the reason.
  const auto dave_invite = invite("dave@example.com", "developer");
  const auto dave =
      start({{"provider", "google"}, {"invite_token", dave_invite}})["state"].get<std::string>();
  // Deleting the invite row while the attempt is open stands for revoking it.
  sql("DELETE FROM team_invites WHERE email = 'dave@example.com'");
  EXPECT_EQ(submit(dave, "continue", "dave@example.com", "Dave").result_int(), 410);
  EXPECT_EQ(poll(dave), json({{"status", "error"}, {"error", "invite not found or expired"}}));
  // A failed attempt leaves the current session alone.
  EXPECT_EQ(status()["user"]["email"], "bob@example.com");  // Bob is still the one signed in
}

TEST_F(AuthTest, RefusesBadStartAndPollRequests) {
  struct Case {
    const char* target;
    std::string body;
    unsigned status;
    const char* detail;
  };
  const Case cases[] = {
      {"/api/auth/start", R"({})", 400, R"(provider must be "github" or "google")"},
      {"/api/auth/start", R"({"provider": "gitlab"})", 400,
       R"(provider must be "github" or "google")"},
      {"/api/auth/start", R"({"provider": "github", "invite_token": 5})", 400,
       "invite_token must be a string"},
      {"/api/auth/start", "provider=github", 400, "request body is not valid JSON"},
      {"/api/auth/start", R"(["github"])", 400, "request body must be a JSON object"},
      {"/api/auth/poll", R"({})", 400, "state must be a non-empty string"},
      {"/api/auth/poll", R"({"state": 12})", 400, "state must be a non-empty string"},
      {"/api/auth/poll", R"({"state": "nope"})", 404, "unknown sign-in attempt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto response =
        backend_.request("POST", c.target, c.body, "Content-Type: application/json\r\n");
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(test::json_body(response), json({{"detail", c.detail}}));
  }
  // A blank invite code counts as none.
  EXPECT_TRUE(start({{"provider", "github"}, {"invite_token", "   "}}).contains("state"));
}

TEST_F(AuthTest, AnExpiredAttemptEndsThePoll) {
  const auto state = start()["state"].get<std::string>();
  // With no WHERE clause every attempt is moved into the past, which here is only the one just
  // started.
  sql("UPDATE sign_in_attempts SET expires_at = '2000-01-01T00:00:00Z'");
  EXPECT_EQ(poll(state), json({{"status", "error"}, {"error", "sign-in attempt expired"}}));
  EXPECT_EQ(page(state).result_int(), 410);
  EXPECT_EQ(submit(state, "continue", "ada@example.com", "Ada").result_int(), 410);
  EXPECT_EQ(status()["signed_in"], false);
}

}  // namespace
}  // namespace kestrova::api
