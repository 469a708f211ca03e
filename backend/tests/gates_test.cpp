#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_backend.hpp"

namespace kestrova::api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string vulnerable_lock(std::string_view lodash) {
  return json{{"lockfileVersion", 3},
              {"packages", {{"", {{"name", "shop"}}}, {"node_modules/lodash", {{"version", lodash}}}}}}
      .dump();
}

// A signed-in user, a project with a folder, and the gate's endpoints.
class GatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = work_.path() / "shop";
    const auto created =
        backend_.post_json("/api/orchestrator/projects", {{"name", "Shop"}, {"path", folder_.string()}});
    ASSERT_EQ(created.result_int(), 201) << created.body();
    sign_in("ada@example.com");
  }

  void sign_in(const std::string& email) {
    const auto started = test::json_body(backend_.post_json("/api/auth/start", {{"provider", "github"}}));
    const auto state = started["state"].get<std::string>();
    const auto origin = "http://127.0.0.1:" + std::to_string(backend_.port());
    const auto form = "state=" + state + "&action=continue&email=" + email + "&display_name=Ada";
    const auto page = backend_.request(
        "POST", "/auth/local/authorize", form,
        "Content-Type: application/x-www-form-urlencoded\r\nOrigin: " + origin + "\r\n");
    ASSERT_EQ(page.result_int(), 200) << page.body();
    ASSERT_EQ(test::json_body(backend_.post_json("/api/auth/poll", {{"state", state}}))["status"],
              "signed_in");
  }

  // Gives the signed-in user exactly these roles.
  void set_roles(const std::vector<std::string>& roles) {
    ASSERT_TRUE(backend_.app().db.write(
        [&](storage::Connection& c) { return test::replace_signed_in_roles(c, roles); }));
  }

  test::ClientResponse approve(const std::string& gate, const json& body) {
    return backend_.post_json("/api/orchestrator/projects/shop/gates/" + gate + "/approve", body);
  }

  json get(const std::string& target) {
    const auto answer = backend_.request("GET", target);
    EXPECT_EQ(answer.result_int(), 200) << answer.body();
    return test::json_body(answer);
  }

  json scan() {
    const auto answer = backend_.request("POST", "/api/orchestrator/projects/shop/security-scan");
    EXPECT_EQ(answer.result_int(), 200) << answer.body();
    return test::json_body(answer)["verdict"];
  }

  void enable_gate(const std::string& severity = "high") {
    const auto saved =
        backend_.put_json("/api/orchestrator/security-gate", {{"enabled", true}, {"severity", severity}});
    ASSERT_EQ(saved.result_int(), 200) << saved.body();
  }

  void write_lock(std::string_view lodash) {
    std::ofstream(folder_ / "package-lock.json") << vulnerable_lock(lodash);
  }

  test::TempDir work_;
  test::TestBackend backend_;
  fs::path folder_;
};

TEST_F(GatesTest, AnApprovalIsRecordedAndAdvancesThePhase) {
  const auto answer = approve("prd", {{"role", "architect"}});
  ASSERT_EQ(answer.result_int(), 200) << answer.body();
  const auto body = test::json_body(answer);
  EXPECT_EQ(body["decision"], "approved");
  EXPECT_EQ(body["role"], "architect");
  EXPECT_EQ(body["decided_by"]["email"], "ada@example.com");
  EXPECT_FALSE(body.contains("tracker_push"));  // no tracker is configured

  const auto status = get("/api/orchestrator/projects/shop/status");
  for (const auto& phase : status["phases"]) {
    if (phase["phase"] == "prd") EXPECT_EQ(phase["status"], "approved");
  }
  const auto record = get("/api/orchestrator/projects/shop/gates/prd");
  EXPECT_EQ(record["status"], "approved");
  EXPECT_EQ(record["last_decision"]["role"], "architect");
  EXPECT_EQ(record["last_decision"]["user_email"], "ada@example.com");
  EXPECT_FALSE(record["last_decision"]["decided_at"].get<std::string>().empty());
}

TEST_F(GatesTest, DecisionsAreCheckedAgainstTheSignedInUsersRoles) {
  struct Case {
    std::vector<std::string> roles;
    std::string gate;
    json body;
    int status;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {{"developer"}, "prd", {{"role", "architect"}}, 403, "you do not hold the architect role"},
      {{"developer"}, "prd", {{"role", "developer"}}, 403,
       "the role developer cannot decide gates; approvers are architect, business and admin"},
      {{"architect"}, "deploy_production", {{"role", "business"}}, 403,
       "you do not hold the business role"},
      {{"business"}, "deploy_production", {{"role", "business"}}, 200, ""},
      {{"admin"}, "business_signoff", {{"role", "business"}}, 200, ""},
      {{"business"}, "security", {{"role", "business"}, {"decision", "override"}, {"notes", "ok"}},
       403, "an override needs the architect or admin role"},
      {{"architect"}, "security", {{"role", "architect"}, {"decision", "override"}, {"notes", "  "}},
       422, "an override needs a justification in notes"},
      {{"architect"}, "prd", {{"role", "architect"}, {"decision", "override"}, {"notes", "x"}}, 400,
       "only the security gate can be overridden"},
      {{"architect"}, "prd", json::object(), 422, "role required"},
      {{"architect"}, "prd", {{"role", 7}}, 400, "role must be a string"},
      {{"architect"}, "PRD!", {{"role", "architect"}}, 400,
       "gate must be lower-case letters, digits, \"_\" or \"-\""},
  };
  for (const auto& c : cases) {
    set_roles(c.roles);
    const auto answer = approve(c.gate, c.body);
    EXPECT_EQ(answer.result_int(), c.status) << c.gate << " " << c.body.dump() << answer.body();
    if (!c.detail.empty()) EXPECT_EQ(test::json_body(answer)["detail"], c.detail) << c.body.dump();
  }
  // Refused decisions leave nothing behind.
  EXPECT_TRUE(get("/api/orchestrator/projects/shop/gates/security/audit")["decisions"].empty());

  EXPECT_EQ(backend_.request("POST", "/api/auth/signout").result_int(), 200);
  const auto anonymous = approve("prd", {{"role", "architect"}});
  EXPECT_EQ(anonymous.result_int(), 401);
  EXPECT_EQ(backend_.post_json("/api/orchestrator/projects/nope/gates/prd/approve",
                               {{"role", "architect"}})
                .result_int(),
            404);
}

TEST_F(GatesTest, ABlockedScanRefusesApprovalUntilAnAuditedOverride) {
  write_lock("4.17.20");
  enable_gate();
  const auto verdict = scan();
  EXPECT_TRUE(verdict["blocked"]);
  EXPECT_EQ(verdict["items"][0]["cve_id"], "CVE-2021-23337");
  EXPECT_EQ(get("/api/orchestrator/projects/shop/gates/security")["verdict"], verdict);

  const auto refused = approve("security", {{"role", "architect"}});
  ASSERT_EQ(refused.result_int(), 409) << refused.body();
  EXPECT_EQ(test::json_body(refused)["detail"],
            "security gate blocked: 1 finding at or above the high floor");

  const auto overridden = approve(
      "security",
      {{"role", "architect"}, {"decision", "override"}, {"notes", " Not reachable from input. "}});
  ASSERT_EQ(overridden.result_int(), 200) << overridden.body();
  EXPECT_EQ(test::json_body(overridden)["verdict"]["reason"], "override");

  const auto audit = get("/api/orchestrator/projects/shop/gates/security/audit")["decisions"];
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["decision"], "override");
  EXPECT_EQ(audit[0]["notes"], "Not reachable from input.");
  EXPECT_EQ(audit[0]["user_email"], "ada@example.com");
  EXPECT_TRUE(audit[0]["scan_id"].is_number());
  const auto record = get("/api/orchestrator/projects/shop/gates/security");
  EXPECT_FALSE(record["verdict"]["blocked"]);
  EXPECT_EQ(record["verdict"]["reason"], "override");

  // A new scan that still finds it blocks again; once the pin is raised, approval goes through.
  EXPECT_TRUE(scan()["blocked"]);
  EXPECT_EQ(approve("security", {{"role", "admin"}}).result_int(), 409);
  write_lock("4.17.21");
  EXPECT_FALSE(scan()["blocked"]);
  EXPECT_EQ(approve("security", {{"role", "admin"}}).result_int(), 200);
  EXPECT_EQ(get("/api/orchestrator/projects/shop/gates/security/audit")["decisions"].size(), 2u);
}

TEST_F(GatesTest, ADisabledGateDoesNotBlockAndSettingsAreValidated) {
  write_lock("4.17.20");
  EXPECT_EQ(get("/api/orchestrator/security-gate"),
            json({{"enabled", false}, {"severity", "high"}, {"code_scan", false}}));
  const auto verdict = scan();
  EXPECT_FALSE(verdict["blocked"]);
  EXPECT_EQ(verdict["reason"], "gate_disabled");
  EXPECT_EQ(approve("security", {{"role", "architect"}}).result_int(), 200);

  for (const auto& bad : {json{{"enabled", "yes"}}, json{{"severity", "severe"}}, json::array()}) {
    EXPECT_EQ(backend_.put_json("/api/orchestrator/security-gate", bad).result_int(), 400) << bad;
  }
  const auto saved = backend_.put_json("/api/orchestrator/security-gate",
                                       {{"enabled", true}, {"severity", "critical"}, {"code_scan", true}});
  EXPECT_EQ(test::json_body(saved),
            json({{"enabled", true}, {"severity", "critical"}, {"code_scan", true}}));
  // lodash's finding is high: below a critical floor.
  const auto passed = scan();
  EXPECT_FALSE(passed["blocked"]);
  EXPECT_EQ(passed["reason"], "no_blocking_findings");
}

TEST_F(GatesTest, ARecreatedProjectDoesNotInheritTheOldScans) {
  write_lock("4.17.20");
  enable_gate();
  EXPECT_TRUE(scan()["blocked"]);
  ASSERT_EQ(backend_.request("DELETE", "/api/orchestrator/projects/shop").result_int(), 200);
  const auto again = backend_.post_json("/api/orchestrator/projects",
                                        {{"name", "Shop"}, {"path", (work_.path() / "shop2").string()}});
  ASSERT_EQ(again.result_int(), 201) << again.body();
  EXPECT_TRUE(get("/api/orchestrator/projects/shop/gates/security")["verdict"].is_null());
  EXPECT_EQ(approve("security", {{"role", "architect"}}).result_int(), 200);
}

}  // namespace
}  // namespace kestrova::api
