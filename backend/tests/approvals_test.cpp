// The approvals inbox: who sees and decides which request, what a decision changes, and how the
// inbox and the conversation that raised a request stay consistent.

#include <algorithm>
#include <thread>

#include "agent_test_support.hpp"
#include "api/approvals/approval_rules.hpp"
#include "gates/decision_rules.hpp"
#include "storage/database.hpp"

namespace kestrova::agent_test {
namespace {

using gates::Member;
using gates::RequestFacts;

TEST(ApprovalRule, RoleAndSelfApproval) {
  struct Case {
    const char* name;
    RequestFacts request;
    Member member;
    bool may;
  };
  const auto by = [](const char* requester) { return std::optional<std::string>(requester); };
  const auto none = std::optional<std::string>();
  const std::vector<Case> cases = {
      {"architect decides an architect request",
       {"prd", "architect", "architect", by("u1")},
       {"u2", {"architect"}, false},
       true},
      {"business may not decide an architect request",
       {"prd", "architect", none, by("u1")},
       {"u2", {"business"}, false},
       false},
      {"admin decides any role",
       {"deploy_production", "business", "business", by("u1")},
       {"u2", {"admin"}, false},
       true},
      {"developer is no approver",
       {"intake", none, "any", by("u1")},
       {"u2", {"developer"}, false},
       false},
      {"not on a team", {"intake", none, none, by("u1")}, {"u2", {}, false}, false},
      {"assignee any: any approver",
       {"prd", "architect", "any", by("u1")},
       {"u2", {"business"}, false},
       true},
      {"gated phase without role: the gate's role",
       {"business_signoff", none, none, by("u1")},
       {"u2", {"architect"}, false},
       false},
      {"gated phase without role, holder",
       {"business_signoff", none, none, by("u1")},
       {"u2", {"developer", "business"}, false},
       true},
      {"assignee wins over required",
       {"prd", "architect", "business", by("u1")},
       {"u2", {"architect"}, false},
       false},
      {"own request without self-approval",
       {"prd", "architect", none, by("u2")},
       {"u2", {"admin"}, false},
       false},
      {"own request with self-approval",
       {"prd", "architect", none, by("u2")},
       {"u2", {"admin"}, true},
       true},
      {"self-approval does not lend a role",
       {"prd", "architect", none, by("u2")},
       {"u2", {"business"}, true},
       false},
      {"nobody raised it", {"prd", none, none, none}, {"u2", {"architect"}, false}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!gates::why_not(c.request, c.member), c.may) << c.name;
  }
}

TEST(ApprovalRule, NoteAndIdParsing) {
  using api::approvals::parse_note;
  EXPECT_EQ(parse_note("").value(), std::nullopt);
  EXPECT_EQ(parse_note("{}").value(), std::nullopt);
  EXPECT_EQ(parse_note(R"({"note": null})").value(), std::nullopt);
  EXPECT_EQ(parse_note(R"({"note": "  \n "})").value(), std::nullopt);
  EXPECT_EQ(parse_note(R"({"note": "  Add tests  ", "decided_by": "u9"})").value(), "Add tests");
  for (const char* bad : {"[]", "{", R"({"note": 5})", "\"x\""}) {
    EXPECT_EQ(parse_note(bad).error().kind, gates::Refused::malformed) << bad;
  }
  EXPECT_FALSE(parse_note(json{{"note", std::string(4001, 'x')}}.dump()).ok());

  using api::approvals::is_request_id;
  EXPECT_TRUE(is_request_id("3f0c2a8e-1b2c-4d5e-8f90-123456789abc"));
  for (const char* bad : {"", "a b", "x;DROP", "a.b", "%2e"})
    EXPECT_FALSE(is_request_id(bad)) << bad;
  EXPECT_FALSE(is_request_id(std::string(129, 'a')));
}

// A project, and users signed in through the local sign-in page. The first user founds the team
// as its admin; later ones are not on it until given roles here.
class Approvals : public AgentTest {
 protected:
  Approvals() { sign_in_first_ = false; }

  void sign_in(const std::string& email, const std::string& name) {
    test::sign_in_user(backend(), email, name);
  }

  // Makes the signed-in user a team member with exactly these roles.
  void set_member(const std::vector<std::string>& roles, bool self_approve = false) {
    test::set_member(backend(), roles, self_approve);
  }

  // An approval interrupt of `phase` on `thread`; its request's id.
  std::string raise(const std::string& phase, const std::string& thread) {
    const auto interrupts = of(chat_frames("/approve " + phase, thread), "interrupt");
    EXPECT_EQ(interrupts.size(), 1u);
    return interrupts.empty() ? "" : interrupts[0].data["approval_id"].get<std::string>();
  }

  std::vector<std::string> pending_ids() {
    std::vector<std::string> ids;
    const auto listed = get_json("/api/auth/approvals/pending");
    for (const auto& request : listed["approvals"]) {
      ids.push_back(request["id"]);
    }
    return ids;
  }

  test::ClientResponse act(const std::string& id, const std::string& action,
                           const json& body = json::object()) {
    const auto target = "/api/auth/approvals/" + id + "/" + action;
    if (action == "dismiss") return backend().request("PATCH", target, body.dump());
    return backend().post_json(target, body);
  }
};

TEST_F(Approvals, PendingListFollowsRolesAndSelfApproval) {
  sign_in("ada@example.com", "Ada Lovelace");  // the owner: admin
  const auto prd = raise("prd", "t1");
  const auto deploy = raise("deploy_production", "t2");

  // Both are the owner's own requests. The team's founder may approve their own; without
  // self-approval they are hidden.
  EXPECT_EQ(pending_ids(), std::vector<std::string>({deploy, prd}));  // newest first
  set_member({"admin"}, false);
  EXPECT_TRUE(pending_ids().empty());
  set_member({"admin"}, true);

  const auto listed = get_json("/api/auth/approvals/pending")["approvals"][1];
  EXPECT_EQ(listed["status"], "pending");
  EXPECT_EQ(listed["requester_display_name"], "Ada Lovelace");
  EXPECT_EQ(listed["required_role"], "architect");
  EXPECT_NE(listed["description"].get<std::string>().find("prd"), std::string::npos);
  const auto metadata = json::parse(listed["metadata_json"].get<std::string>());
  EXPECT_EQ(metadata["phase"], "prd");
  EXPECT_EQ(metadata["project_slug"], slug_);
  EXPECT_GE(listed["review_token"].get<std::string>().size(), 32u);
  EXPECT_TRUE(listed["created_at"].get<std::string>().ends_with("Z"));
  EXPECT_TRUE(listed["decision_note"].is_null());

  // Someone else, by role.
  sign_in("bob@example.com", "Bob");
  struct Case {
    std::vector<std::string> roles;
    std::vector<std::string> sees;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"developer"}, {}},
      {{"architect"}, {prd}},
      {{"business"}, {deploy}},
      {{"developer", "admin"}, {deploy, prd}},
  };
  for (const auto& c : cases) {
    if (!c.roles.empty()) set_member(c.roles);
    EXPECT_EQ(pending_ids(), c.sees) << testing::PrintToString(c.roles);
  }
}

TEST_F(Approvals, DecisionsNeedTheRoleAndHappenOnce) {
  sign_in("ada@example.com", "Ada");
  const auto prd = raise("prd", "t1");
  const auto deploy = raise("deploy_production", "t2");

  sign_in("bob@example.com", "Bob");
  set_member({"developer"});
  for (const auto* action : {"approve", "reject", "dismiss"}) {
    const auto refused = act(prd, action);
    EXPECT_EQ(refused.result_int(), 403) << action;
    EXPECT_NE(test::json_body(refused)["detail"].get<std::string>().find("approvers"),
              std::string::npos);
  }
  set_member({"architect"});
  EXPECT_EQ(act(deploy, "approve").result_int(), 403);  // waits for business
  // The review link's token is for those who may decide.
  EXPECT_FALSE(get_json("/api/auth/approvals/" + deploy).contains("review_token"));
  EXPECT_TRUE(get_json("/api/auth/approvals/" + prd).contains("review_token"));

  const auto approved = act(prd, "approve", {{"note", " Looks right "}, {"decided_by", "x"}});
  ASSERT_EQ(approved.result_int(), 200) << approved.body();
  const auto record = test::json_body(approved);
  EXPECT_EQ(record["status"], "approved");
  EXPECT_EQ(record["decision_note"], "Looks right");
  EXPECT_EQ(record["decided_by"]["display_name"], "Bob");
  EXPECT_EQ(get_json("/api/auth/approvals/" + prd)["status"], "approved");
  for (const auto* action : {"approve", "reject", "dismiss"}) {
    const auto again = act(prd, action, {{"note", "changed my mind"}});
    EXPECT_EQ(again.result_int(), 409) << action;
    EXPECT_EQ(test::json_body(again)["detail"], "approval request already approved");
  }
  EXPECT_EQ(get_json("/api/auth/approvals/" + prd)["decision_note"], "Looks right");

  // The inbox never resumes the conversation: it still waits, and learns the outcome by reading
  // the request.
  EXPECT_EQ(history("t1")["interrupts"].size(), 1u);

  set_member({"business"});
  const auto rejected = act(deploy, "reject", {{"note", "Not before the audit"}});
  ASSERT_EQ(rejected.result_int(), 200) << rejected.body();
  EXPECT_EQ(test::json_body(rejected)["status"], "rejected");
  EXPECT_EQ(get_json("/api/auth/approvals/" + deploy)["decision_note"], "Not before the audit");
  EXPECT_TRUE(pending_ids().empty());
}

TEST_F(Approvals, BadRequestsAreRefusedClearly) {
  const auto id = raise("prd", "t1");
  // Nobody signed in.
  EXPECT_EQ(backend().request("GET", "/api/auth/approvals/pending").result_int(), 401);
  EXPECT_EQ(backend().request("GET", "/api/auth/approvals/" + id).result_int(), 401);
  EXPECT_EQ(act(id, "approve").result_int(), 401);

  sign_in("ada@example.com", "Ada");
  set_member({"admin"}, true);
  struct Case {
    std::string method, target, body;
    int status;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/auth/approvals/no-such-request", "", 404},
      {"POST", "/api/auth/approvals/no-such-request/approve", "{}", 404},
      {"GET", "/api/auth/approvals/a%20b", "", 400},
      {"POST", "/api/auth/approvals/x'%3B--/reject", "{}", 400},
      {"POST", "/api/auth/approvals/" + id + "/approve", "[1]", 400},
      {"POST", "/api/auth/approvals/" + id + "/reject", R"({"note": 7})", 400},
      {"POST", "/api/auth/approvals/" + id + "/reject", "{\"note\": ", 400},
      {"POST", "/api/auth/approvals/" + id + "/dismiss", "{}", 405},
  };
  for (const auto& c : cases) {
    const auto answer =
        backend().request(c.method, c.target, c.body, "Content-Type: application/json\r\n");
    EXPECT_EQ(answer.result_int(), c.status) << c.method << " " << c.target << " " << answer.body();
    EXPECT_TRUE(test::json_body(answer).contains("detail"));
  }
  // None of it touched the request; an empty body is a decision without a note.
  EXPECT_EQ(get_json("/api/auth/approvals/" + id)["status"], "pending");
  const auto approved = backend().request("POST", "/api/auth/approvals/" + id + "/approve");
  EXPECT_EQ(approved.result_int(), 200) << approved.body();
  EXPECT_TRUE(test::json_body(approved)["decision_note"].is_null());
}

TEST_F(Approvals, OfDecisionsAtOnceExactlyOneWins) {
  sign_in("ada@example.com", "Ada");
  set_member({"admin"}, true);
  for (int round = 0; round < 5; ++round) {
    const auto id = raise("prd", "t" + std::to_string(round));
    std::array<int, 3> statuses{};
    std::array<std::string, 3> actions = {"approve", "reject", "dismiss"};
    std::vector<std::thread> deciders;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      deciders.emplace_back([&, i] {
        statuses[i] = act(id, actions[i], {{"note", actions[i]}}).result_int();
      });
    }
    for (auto& decider : deciders) decider.join();
    const auto winners = std::count(statuses.begin(), statuses.end(), 200);
    EXPECT_EQ(winners, 1) << round;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 2) << round;
    const auto won = static_cast<std::size_t>(std::find(statuses.begin(), statuses.end(), 200) -
                                              statuses.begin());
    if (won < actions.size()) {
      const std::array<const char*, 3> outcome = {"approved", "rejected", "dismissed"};
      EXPECT_EQ(get_json("/api/auth/approvals/" + id)["status"], outcome[won]);
    }
  }
}

// The conversation deciding while the inbox does: whichever is first, the request says so.
TEST_F(Approvals, AConversationAndTheInboxDecidingAtOnceAgree) {
  sign_in("ada@example.com", "Ada");
  for (int round = 0; round < 5; ++round) {
    const auto thread = "t" + std::to_string(round);
    const auto id = raise("prd", thread);
    int inbox = 0;
    std::thread approver([&] { inbox = act(id, "approve").result_int(); });
    resume_frames({{"approved", false}, {"feedback", "More detail"}}, thread);
    approver.join();
    const auto status = get_json("/api/auth/approvals/" + id)["status"];
    if (inbox == 200) {
      EXPECT_EQ(status, "approved") << round;
    } else {
      EXPECT_EQ(inbox, 409) << round;
      EXPECT_EQ(status, "changes_requested") << round;
    }
  }
}

TEST_F(Approvals, ConversationAndInboxStayConsistent) {
  sign_in("ada@example.com", "Ada");
  set_member({"admin"}, true);

  // Decided in the conversation first: no longer pending, and the inbox cannot decide it again.
  const auto sent_back = raise("prd", "t1");
  resume_frames({{"approved", false}, {"feedback", "Name the users"}}, "t1");
  auto record = get_json("/api/auth/approvals/" + sent_back);
  EXPECT_EQ(record["status"], "changes_requested");
  EXPECT_EQ(record["decision_note"], "Name the users");
  EXPECT_EQ(record["decided_by"]["display_name"], "Ada");
  EXPECT_EQ(act(sent_back, "approve").result_int(), 409);

  // Decided in the inbox first: the conversation's own later decision does not overwrite it.
  const auto inbox_first = raise("architecture", "t2");
  ASSERT_EQ(act(inbox_first, "reject", {{"note", "Too vague"}}).result_int(), 200);
  resume_frames({{"approved", false}, {"feedback", "Too vague"}}, "t2");
  record = get_json("/api/auth/approvals/" + inbox_first);
  EXPECT_EQ(record["status"], "rejected");
  EXPECT_EQ(record["decision_note"], "Too vague");

  // Dismissed leaves the inbox; the conversation still waits and its decision is recorded.
  const auto dismissed = raise("ux_design", "t3");
  ASSERT_EQ(act(dismissed, "dismiss").result_int(), 200);
  const auto still_listed = pending_ids();
  EXPECT_EQ(std::count(still_listed.begin(), still_listed.end(), dismissed), 0);
  EXPECT_EQ(history("t3")["interrupts"].size(), 1u);
  resume_frames({{"approved", true}}, "t3");
  EXPECT_EQ(get_json("/api/auth/approvals/" + dismissed)["status"], "approved");

  // A reset conversation waits for nothing: its request leaves the inbox instead of inviting a
  // decision nobody would act on.
  const auto orphan = raise("prd", "t4");
  ASSERT_EQ(backend().request("DELETE", "/api/agent/threads/t4?project_id=" + slug_).result_int(),
            200);
  EXPECT_EQ(get_json("/api/auth/approvals/" + orphan)["status"], "dismissed");
  EXPECT_TRUE(pending_ids().empty());
}

TEST_F(Approvals, ReviewTokensAreUniqueAndRequestsSurviveARestart) {
  sign_in("ada@example.com", "Ada");
  set_member({"admin"}, true);
  const auto first = raise("prd", "t1");
  const auto second = raise("prd", "t2");
  const auto token = get_json("/api/auth/approvals/" + first)["review_token"];
  EXPECT_NE(token, get_json("/api/auth/approvals/" + second)["review_token"]);
  restart();
  EXPECT_EQ(get_json("/api/auth/approvals/" + first)["review_token"], token);
  EXPECT_EQ(pending_ids().size(), 2u);
}

// Requests kept before the inbox existed keep their status and feedback and get review tokens.
TEST(ApprovalMigration, KeepsEarlierRequests) {
  test::TempDir dir;
  const auto file = dir.path() / "kestrova.db";
  const auto all = storage::app_migrations();
  const auto step = std::find_if(all.begin(), all.end(), [](const storage::Migration& m) {
    return m.name == std::string_view("approval request decisions");
  });
  ASSERT_NE(step, all.end());
  {
    auto before =
        storage::Database::open(file, all.first(static_cast<std::size_t>(step - all.begin())));
    ASSERT_TRUE(before) << before.error().message;
    ASSERT_TRUE(before.value()->write([](storage::Connection& c) -> Status {
      auto insert = c.prepare(
          "INSERT INTO approval_requests (id, project_slug, thread_id, phase, summary, status,"
          " feedback, created_at, decided_at) VALUES ('a1', 'shop', 't1', 'prd', 'PRD', "
          "'rejected', 'More detail', '2026-01-01T00:00:00Z', '2026-01-02T00:00:00Z'), ('a2', "
          "NULL, 't2', 'prd', 'PRD', 'pending', NULL, '2026-01-03T00:00:00Z', NULL)");
      if (!insert) return std::move(insert).error();
      return insert->run();
    }));
  }
  auto after = storage::Database::open(file, all);
  ASSERT_TRUE(after) << after.error().message;
  auto rows = after.value()->read([](storage::Connection& c) -> Result<json> {
    auto query = c.prepare(
        "SELECT id, status, coalesce(decision_note, ''), length(review_token) FROM "
        "approval_requests ORDER BY id");
    if (!query) return std::move(query).error();
    json found = json::array();
    auto read = query->each_row([&](const storage::Statement& row) {
      found.push_back({row.text(0), row.text(1), row.text(2), row.integer(3)});
    });
    if (!read) return std::move(read).error();
    return found;
  });
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows.value(),
            json::parse(R"([["a1","rejected","More detail",48],["a2","pending","",48]])"));
}

}  // namespace
}  // namespace kestrova::agent_test
