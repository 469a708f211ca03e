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
  const auto answer = backend().request("POST", "/api/agent/resume",
                                        envelope(R"({"type":"accept","note":)" + nested(8) + "}"),
                                        "Content-Type: application/json\r\n");
  ASSERT_EQ(answer.result_int(), 200) << answer.body();
  EXPECT_TRUE(fs::exists(project_dir_ / "ran.txt"));
}

}  // namespace
}  // namespace kestrova::agent_test
