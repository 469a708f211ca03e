// A decision answers exactly the interrupt it was shown for, and nothing from outside reaches
// the thread but the decision itself.

#include "agent_test_support.hpp"

namespace kestrova::agent_test {
namespace {

class AgentDecisions : public AgentTest {};

TEST_F(AgentDecisions, ADecisionRunsTheCommandItWasShownFor) {
  const auto older = of(chat_frames("/shell touch older.txt"), "interrupt").at(0).data;

  // While it waits, no second proposal can open beside it.
  const auto newer = chat("/shell touch newer.txt");
  EXPECT_EQ(newer.result_int(), 409);
  EXPECT_NE(test::json_body(newer)["detail"].get<std::string>().find("proposed command"),
            std::string::npos);
  EXPECT_EQ(history()["interrupts"].size(), 1u);

  const auto frames = resume_frames({{"type", "accept"}});
  const auto result = of(frames, "tool_result").at(0).data;
  EXPECT_EQ(result["tool_id"], older["tool_call_id"]);
  EXPECT_EQ(result["command"], "touch older.txt");
  EXPECT_TRUE(fs::exists(project_dir_ / "older.txt"));
  EXPECT_FALSE(fs::exists(project_dir_ / "newer.txt"));

  // Decided, the thread takes messages again.
  EXPECT_EQ(chat("/echo next").result_int(), 200);
}

TEST_F(AgentDecisions, EveryInterruptHasItsOwnIdentity) {
  const auto first = of(chat_frames("/ask Who uses it?"), "interrupt").at(0).data;
  EXPECT_EQ(chat("/ask What else?").result_int(), 409);
  resume_frames({{"text", "Teams"}});
  const auto second = of(chat_frames("/ask What else?"), "interrupt").at(0).data;

  EXPECT_EQ(first["phase"], second["phase"]);
  ASSERT_TRUE(first["interrupt_id"].is_string() && second["interrupt_id"].is_string());
  EXPECT_NE(first["interrupt_id"], second["interrupt_id"]);
  // The history brings the open one back under the identity the stream showed.
  EXPECT_EQ(history()["interrupts"].at(0)["interrupt_id"], second["interrupt_id"]);
}

// Typed feedback at a PRD card sends it back: the card's request is "changes_requested", and
// neither it nor its interrupt can approve the revision that replaces it.
TEST_F(AgentDecisions, ADecisionForASupersededCardIsRefusedAndNamesWhatWaitsNow) {
  const auto asked = of(chat_frames("A planner for nurses' shifts"), "interrupt").at(0).data;
  const auto first = of(resume_frames({{"text", "Nurses"}}), "interrupt").at(0).data;
  ASSERT_EQ(first["phase"], "prd");
  const auto revised =
      of(resume_frames({{"approved", false}, {"feedback", "Add a metric"}}), "interrupt").at(0).data;
  ASSERT_EQ(revised["phase"], "prd");
  ASSERT_NE(revised["approval_id"], first["approval_id"]);
  const auto first_request = get_json("/api/auth/approvals/" + first["approval_id"].get<std::string>());
  EXPECT_EQ(first_request["status"], "changes_requested");
  EXPECT_EQ(first_request["decision_note"], "Add a metric");

  struct Case {
    const char* name;
    json value;
  };
  const std::vector<Case> stale = {
      {"the first card", {{"approved", true}, {"interrupt_id", first["interrupt_id"]},
                          {"approval_id", first["approval_id"]}}},
      {"the answered question", {{"text", "Doctors"}, {"interrupt_id", asked["interrupt_id"]}}},
      {"the open interrupt with the old request",
       {{"approved", true}, {"interrupt_id", revised["interrupt_id"]},
        {"approval_id", first["approval_id"]}}},
  };
  for (const auto& c : stale) {
    SCOPED_TRACE(c.name);
    const auto refused = resume(c.value);
    ASSERT_EQ(refused.result_int(), 409) << refused.body();
    const auto body = test::json_body(refused);
    EXPECT_EQ(body["code"], "superseded");
    EXPECT_EQ(body["open_interrupt_id"], revised["interrupt_id"]);
    EXPECT_NE(body["detail"].get<std::string>().find("the prd approval waits"), std::string::npos)
        << body["detail"];
  }
  // The first card's request cannot approve the revision through the gate or the inbox either.
  const auto by_gate = backend().post_json(
      "/api/orchestrator/projects/" + slug_ + "/gates/prd/approve",
      {{"role", "architect"}, {"approval_id", first["approval_id"]}});
  EXPECT_EQ(by_gate.result_int(), 409);
  EXPECT_EQ(test::json_body(by_gate)["code"], "superseded");
  EXPECT_EQ(backend()
                .post_json("/api/auth/approvals/" + first["approval_id"].get<std::string>() +
                               "/approve",
                           json::object())
                .result_int(),
            409);
  EXPECT_EQ(history()["interrupts"].at(0)["interrupt_id"], revised["interrupt_id"]);
  EXPECT_EQ(get_json("/api/auth/approvals/" + revised["approval_id"].get<std::string>())["status"],
            "pending");

  // The revision's own card decides it.
  const auto next = of(resume_frames({{"approved", true}}), "interrupt").at(0).data;
  EXPECT_EQ(next["phase"], "ux_design");
}

TEST_F(AgentDecisions, EveryDecisionNeedsASignedInUser) {
  ASSERT_EQ(backend().request("POST", "/api/auth/signout").result_int(), 200);
  for (const auto& [message, value] : std::vector<std::pair<std::string, json>>{
           {"/shell touch ran.txt", {{"type", "accept"}}},
           {"/ask Who?", {{"text", "Nurses"}}},
           {"/approve intake", {{"approved", true}}},
           {"/approve prd", {{"approved", false}, {"feedback", "More"}}}}) {
    const auto thread = "t" + std::to_string(message.size());
    chat_frames(message, thread);
    const auto refused = resume(value, thread);
    EXPECT_EQ(refused.result_int(), 401) << message;
    EXPECT_EQ(test::json_body(refused)["code"], "not_signed_in") << message;
    EXPECT_EQ(history(thread)["interrupts"].size(), 1u) << message;
  }
  EXPECT_FALSE(fs::exists(project_dir_ / "ran.txt"));
}

// Nesting `depth` levels of arrays around `inner`.
std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST_F(AgentDecisions, OutsideJsonIsBoundedAndResumeValuesKeepOnlyTheirKeys) {
  chat_frames("/shell touch ran.txt");
  const auto envelope = [&](const std::string& value) {
    return R"({"thread_id":"t1","language":"en","project_id":")" + slug_ + R"(","resume_value":)" +
           value + "}";
  };
  std::string deep_object;
  for (int i = 0; i < 100000; ++i) deep_object += R"({"a":)";
  deep_object += "1" + std::string(100000, '}');
  struct Case {
    const char* name;
    std::string target;
    std::string method;
    std::string body;
  };
  const std::vector<Case> cases{
      {"a deep unknown key beside a real decision", "/api/agent/resume", "POST",
       envelope(R"({"type":"accept","x":)" + nested(100000) + "}")},
      {"just past the bound", "/api/agent/resume", "POST",
       envelope(R"({"type":"accept","x":)" + nested(64) + "}")},
      {"deep arrays", "/api/agent/resume", "POST", envelope(nested(100000))},
      {"deep objects", "/api/agent/resume", "POST", envelope(deep_object)},
      {"a known key holding a structure", "/api/agent/resume", "POST",
       envelope(R"({"type":["accept"]})")},
      {"an edited command as an object", "/api/agent/resume", "POST",
       envelope(R"({"type":"edit","command_to_exe":{"cmd":"touch x"}})")},
      {"a deep chat", "/api/agent/chat", "POST",
       R"({"thread_id":"t2","text":)" + nested(100000) + "}"},
      {"deep settings", "/api/agent/settings", "POST", R"({"model":)" + nested(5000) + "}"},
      {"deep preferences", "/api/account/preferences", "PUT", nested(5000)},
      {"deep feedback", "/api/feedback", "POST", R"({"message":)" + nested(5000) + "}"},
      {"a deep project", "/api/orchestrator/projects", "POST", R"({"name":)" + nested(5000) + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer =
        backend().request(c.method, c.target, c.body, "Content-Type: application/json\r\n");
    EXPECT_EQ(answer.result_int(), 400) << answer.body().substr(0, 200);
  }
  EXPECT_FALSE(fs::exists(project_dir_ / "ran.txt"));
  EXPECT_EQ(history()["interrupts"].size(), 1u);

  // Keys nobody reads are dropped: the decision itself goes through, shallow extras or not.
  const auto open_id = history()["interrupts"].at(0)["interrupt_id"].get<std::string>();
  const auto answer = backend().request(
      "POST", "/api/agent/resume",
      envelope(R"({"type":"accept","interrupt_id":")" + open_id + R"(","note":)" + nested(8) + "}"),
                                        "Content-Type: application/json\r\n");
  ASSERT_EQ(answer.result_int(), 200) << answer.body();
  EXPECT_TRUE(fs::exists(project_dir_ / "ran.txt"));
}

}  // namespace
}  // namespace kestrova::agent_test
