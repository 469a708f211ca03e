// One rule on every road: whoever decides, on whichever gate, the conversation's resume, the gate
// route and the inbox give the same answer and leave the same record.

#include <fstream>
#include <map>

#include "agent_test_support.hpp"

namespace kestrova::agent_test {
namespace {

enum class Road { resume, gate_route, inbox };

const char* road_name(Road road) {
  switch (road) {
    case Road::resume:
      return "resume";
    case Road::gate_route:
      return "gate route";
    case Road::inbox:
      return "inbox";
  }
  return "";
}

struct Caller {
  const char* name;
  const char* email;  // nullptr: signed out
  std::vector<std::string> roles;
  bool requester;  // raised the request themselves
  bool self_approve;
};

struct Gate {
  const char* name;
  const char* project;  // slug
  const char* phase;
};

std::string vulnerable_lock() {
  return json{{"lockfileVersion", 3},
              {"packages", {{"", {{"name", "shop"}}}, {"node_modules/lodash", {{"version", "4.17.20"}}}}}}
      .dump();
}

class DecisionRoads : public AgentTest {
 protected:
  DecisionRoads() { sign_in_first_ = false; }

  void SetUp() override {
    AgentTest::SetUp();
    // The founder: admin, may approve their own requests; raises everyone else's requests.
    test::sign_in_user(backend(), "owner@example.com", "Owner");
    ASSERT_EQ(backend().put_json("/api/orchestrator/security-gate", {{"enabled", true}}).result_int(),
              200);
    scan(slug_);
    for (const char* name : {"Blocked", "Overridden"}) {
      const auto folder = work_.path() / name;
      fs::create_directories(folder);
      std::ofstream(folder / "package-lock.json") << vulnerable_lock();
      const auto created =
          backend().post_json("/api/orchestrator/projects", {{"name", name}, {"path", folder.string()}});
      ASSERT_EQ(created.result_int(), 201) << created.body();
      ASSERT_TRUE(scan(test::json_body(created)["slug"].get<std::string>())["blocked"]);
    }
    // An architect's override, recorded on an earlier request of the same scan.
    const auto earlier = raise("overridden", "security", "override-setup");
    const auto overridden = backend().post_json(
        "/api/orchestrator/projects/overridden/gates/security/approve",
        {{"role", "architect"},
         {"decision", "override"},
         {"notes", "The vulnerable function is never called."},
         {"approval_id", earlier["approval_id"]}});
    ASSERT_EQ(overridden.result_int(), 200) << overridden.body();
  }

  json scan(const std::string& slug) {
    const auto answer =
        backend().request("POST", "/api/orchestrator/projects/" + slug + "/security-scan");
    EXPECT_EQ(answer.result_int(), 200) << answer.body();
    return test::json_body(answer)["verdict"];
  }

  json history_of(const std::string& project, const std::string& thread) {
    return get_json("/api/agent/history?thread_id=" + thread + "&project_id=" + project);
  }

  // An approval interrupt of `phase` in `project`, raised by whoever is signed in.
  json raise(const std::string& project, const std::string& phase, const std::string& thread) {
    const auto answer = backend().post_json(
        "/api/agent/chat",
        {{"thread_id", thread}, {"text", "/approve " + phase}, {"project_id", project}});
    EXPECT_EQ(answer.result_int(), 200) << answer.body();
    const auto interrupts = of(parse_frames(answer.body()), "interrupt");
    EXPECT_EQ(interrupts.size(), 1u);
    return interrupts.empty() ? json::object() : interrupts[0].data;
  }

  void become(const Caller& caller) {
    if (caller.email == nullptr) {
      ASSERT_EQ(backend().request("POST", "/api/auth/signout").result_int(), 200);
      return;
    }
    test::sign_in_user(backend(), caller.email, caller.name);
    test::set_member(backend(), caller.roles, caller.self_approve);
  }

  test::ClientResponse decide(Road road, const Gate& gate, const std::string& thread,
                              const json& interrupt) {
    switch (road) {
      case Road::resume:
        return backend().post_json("/api/agent/resume",
                                   {{"thread_id", thread},
                                    {"project_id", gate.project},
                                    {"resume_value",
                                     {{"approved", true},
                                      {"interrupt_id", interrupt["interrupt_id"]},
                                      {"approval_id", interrupt["approval_id"]}}}});
      case Road::gate_route:
        // What the card sends: the role the request waits for.
        return backend().post_json(std::string("/api/orchestrator/projects/") + gate.project +
                                       "/gates/" + gate.phase + "/approve",
                                   {{"role", interrupt["required_role"]},
                                    {"approval_id", interrupt["approval_id"]},
                                    {"interrupt_id", interrupt["interrupt_id"]}});
      case Road::inbox:
        return backend().post_json(
            "/api/auth/approvals/" + interrupt["approval_id"].get<std::string>() + "/approve",
            json::object());
    }
    return {};
  }

  // What the backend keeps of the decision on `approval_id`, read as its owner would.
  json record_of(const Gate& gate, const std::string& approval_id) {
    json record = json::object();
    const auto request = backend().app().db.read([&](storage::Connection& c) -> Result<json> {
      auto row = c.query_one(
          "SELECT r.status, coalesce(u.email, ''), coalesce(r.decided_at, '') FROM "
          "approval_requests r LEFT JOIN users u ON u.id = r.decided_by WHERE r.id = ?1",
          [](const storage::Statement& s) {
            return json{{"status", s.text(0)}, {"decided_by", s.text(1)},
                        {"timed", !s.text(2).empty()}};
          },
          approval_id);
      if (!row) return std::move(row).error();
      return row.value().value_or(json(nullptr));
    });
    EXPECT_TRUE(request.ok());
    if (request) record["request"] = request.value();
    const auto audit = backend().app().db.read([&](storage::Connection& c) -> Result<json> {
      auto row = c.query_one(
          "SELECT decision, role, user_email, coalesce(notes, '') FROM gate_decisions WHERE "
          "approval_id = ?1",
          [](const storage::Statement& s) {
            return json{{"decision", s.text(0)}, {"role", s.text(1)}, {"by", s.text(2)},
                        {"notes", s.text(3)}};
          },
          approval_id);
      if (!row) return std::move(row).error();
      return row.value().value_or(json(nullptr));
    });
    EXPECT_TRUE(audit.ok());
    if (audit) record["gate"] = audit.value();
    (void)gate;
    return record;
  }
};

TEST_F(DecisionRoads, EveryRoadGivesTheSameAnswerAndRecord) {
  const std::vector<Caller> callers = {
      {"signed-out", nullptr, {}, false, false},
      {"Dev", "dev@example.com", {"developer"}, false, false},
      {"Biz", "biz@example.com", {"business"}, false, false},
      {"Archie", "arch@example.com", {"architect"}, false, false},
      {"Adm", "adm@example.com", {"admin"}, false, false},
      {"Self", "self@example.com", {"architect", "business"}, true, true},
      {"NoSelf", "noself@example.com", {"architect", "business"}, true, false},
  };
  const std::vector<Gate> gates = {
      {"prd", "demo", "prd"},
      {"architecture", "demo", "architecture"},
      {"business sign-off", "demo", "business_signoff"},
      {"security unblocked", "demo", "security"},
      {"security blocked", "blocked", "security"},
      {"security blocked, overridden", "overridden", "security"},
  };
  // caller -> the status of each gate's decision, in the order above.
  const std::map<std::string, std::vector<int>> expected = {
      {"signed-out", {401, 401, 401, 401, 401, 401}},
      {"Dev", {403, 403, 403, 403, 403, 403}},
      {"Biz", {403, 403, 200, 403, 403, 403}},
      {"Archie", {200, 200, 403, 200, 409, 200}},
      {"Adm", {200, 200, 200, 200, 409, 200}},
      {"Self", {200, 200, 200, 200, 409, 200}},
      {"NoSelf", {403, 403, 403, 403, 403, 403}},
  };
  const std::vector<Road> roads = {Road::resume, Road::gate_route, Road::inbox};

  for (const auto& caller : callers) {
    // Raised by the caller when they are the requester, else by the founder.
    const Caller owner{"Owner", "owner@example.com", {"admin"}, false, true};
    become(caller.requester ? caller : owner);
    std::map<std::string, json> raised;
    for (std::size_t g = 0; g < gates.size(); ++g) {
      for (const auto road : roads) {
        const auto thread = std::string(caller.name) + "-" + std::to_string(g) + "-" +
                            std::to_string(static_cast<int>(road));
        raised[thread] = raise(gates[g].project, gates[g].phase, thread);
      }
    }
    if (!caller.requester) become(caller);

    for (std::size_t g = 0; g < gates.size(); ++g) {
      const auto& gate = gates[g];
      const int want = expected.at(caller.name)[g];
      std::optional<json> first_record;
      for (const auto road : roads) {
        SCOPED_TRACE(std::string(caller.name) + " on " + gate.name + " by " + road_name(road));
        const auto thread = std::string(caller.name) + "-" + std::to_string(g) + "-" +
                            std::to_string(static_cast<int>(road));
        const auto& interrupt = raised[thread];
        const auto id = interrupt["approval_id"].get<std::string>();
        const auto answer = decide(road, gate, thread, interrupt);
        ASSERT_EQ(answer.result_int(), want) << answer.body().substr(0, 300);
        if (want != 200) {
          // Refused: the request waits, the agent waits, nothing is recorded.
          const auto body = test::json_body(answer);
          EXPECT_TRUE(body["detail"].is_string());
          EXPECT_TRUE(body["code"].is_string());
          const auto record = record_of(gate, id);
          EXPECT_EQ(record["request"]["status"], "pending");
          EXPECT_TRUE(record["gate"].is_null());
          continue;
        }
        auto record = record_of(gate, id);
        EXPECT_EQ(record["request"]["status"], "approved");
        EXPECT_EQ(record["request"]["decided_by"], caller.email);
        EXPECT_EQ(record["gate"]["by"], caller.email);
        EXPECT_EQ(record["gate"]["decision"], "approved");
        EXPECT_EQ(record["gate"]["role"], interrupt["required_role"]);
        if (first_record) {
          EXPECT_EQ(record, *first_record) << "a different record than the "
                                           << road_name(roads.front()) << " made";
        } else {
          first_record = record;
        }
        // Whichever road decided, the conversation goes on by that decision once.
        if (road != Road::resume) {
          EXPECT_EQ(history_of(gate.project, thread)["interrupts"].size(), 1u);
          const auto resumed = decide(Road::resume, gate, thread, interrupt);
          EXPECT_EQ(resumed.result_int(), 200) << resumed.body().substr(0, 300);
          EXPECT_EQ(record_of(gate, id), record) << "resuming recorded it again";
        }
        EXPECT_TRUE(history_of(gate.project, thread)["interrupts"].empty());
      }
    }
  }
}

}  // namespace
}  // namespace kestrova::agent_test
