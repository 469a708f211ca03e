// The agent calling MCP servers' tools through the offline agent's /mcp command: nothing is sent
// before the user allows it, exactly what was shown is sent, and the servers end with their
// project.

#include <gtest/gtest.h>

#include "mcp_test_support.hpp"

namespace kestrova::mcp_test {
namespace {

using agent_test::Frame;
using agent_test::of;
using agent_test::text_of;

class McpAgent : public McpTest {
 protected:
  void SetUp() override {
    McpTest::SetUp();
    record_ = work_.path() / "calls.jsonl";
    ASSERT_EQ(put_servers(project_scope(), {{"everything", everything_entry()}, {"rec", recorder_entry(record_)}})
                  .result_int(),
              200);
  }

  // Proposes a call and answers its card; the frames of the answer.
  std::vector<Frame> call(const std::string& command, const json& decision) {
    const auto proposed = chat_frames(command);
    EXPECT_EQ(of(proposed, "interrupt").size(), 1u) << text_of(proposed);
    return resume_frames(decision);
  }

  std::string preview_of(const std::vector<Frame>& frames) {
    const auto results = of(frames, "tool_result");
    return results.empty() ? "" : results.back().data.value("preview", "");
  }

  fs::path record_;
};

TEST_F(McpAgent, ACallRunsOnlyOnceTheUserAllowsItAndShowsTheAnswer) {
  const auto proposed = chat_frames(R"(/mcp everything echo {"message": "hi there"})");
  const auto calls = of(proposed, "tool_call");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].data["tool"], "mcp__everything__echo");
  EXPECT_TRUE(of(proposed, "tool_result").empty());
  const auto interrupts = of(proposed, "interrupt");
  ASSERT_EQ(interrupts.size(), 1u);
  const auto& card = interrupts[0].data;
  EXPECT_EQ(card["action_request"]["action"], "mcp_tool");
  EXPECT_EQ(card["action_request"]["args"],
            json({{"server", "everything"}, {"tool", "echo"}, {"arguments", {{"message", "hi there"}}}}));
  EXPECT_EQ(card["tool_call_id"], calls[0].data["tool_id"]);
  EXPECT_NE(card["mcp"].value("server_command", "").find("server-everything"), std::string::npos);
  // The history shows it waiting, as the card comes back after a reload.
  EXPECT_EQ(history()["interrupts"].size(), 1u);

  const auto answered = resume_frames({{"type", "accept"}});
  const auto results = of(answered, "tool_result");
  ASSERT_EQ(results.size(), 1u) << text_of(answered);
  EXPECT_EQ(results[0].data["tool"], "mcp__everything__echo");
  EXPECT_EQ(results[0].data["tool_id"], card["tool_call_id"]);
  EXPECT_EQ(results[0].data["preview"], "Echo: hi there");
  EXPECT_EQ(results[0].data["is_error"], false);
  EXPECT_EQ(of(answered, "tool_log").at(0).data["text"], "Calling echo on everything…");
  EXPECT_NE(text_of(answered).find("The server answered"), std::string::npos);
  EXPECT_EQ(of(answered, "done").size(), 1u);
  EXPECT_TRUE(history()["interrupts"].empty());
}

TEST_F(McpAgent, ADeniedEditedOrStaleDecisionSendsNothing) {
  chat_frames(R"(/mcp rec note {"text": "secret plan"})");
  // A call is allowed or denied as shown, never edited.
  const auto edited = resume({{"type", "edit"}, {"command_to_exe", "rm -rf /"}});
  EXPECT_EQ(edited.result_int(), 422) << edited.body();
  // A decision for another card is refused.
  const auto stale = resume({{"type", "accept"}, {"interrupt_id", "an-older-card"}});
  EXPECT_EQ(stale.result_int(), 409) << stale.body();
  EXPECT_EQ(history()["interrupts"].size(), 1u);

  const auto denied = resume_frames({{"type", "ignore"}});
  const auto preview = preview_of(denied);
  EXPECT_NE(preview.find("\"blocked\":true"), std::string::npos) << preview;
  EXPECT_NE(text_of(denied).find("nothing was sent"), std::string::npos);
  EXPECT_FALSE(fs::exists(record_));

  // Without arguments it sends {}; bad arguments propose nothing.
  const auto bad = chat_frames("/mcp rec note [1, 2]");
  EXPECT_TRUE(of(bad, "interrupt").empty());
  EXPECT_NE(text_of(bad).find("JSON object"), std::string::npos);
  const auto unknown = chat_frames("/mcp nobody echo {}");
  EXPECT_TRUE(of(unknown, "interrupt").empty());
  EXPECT_NE(preview_of(unknown).find("no MCP server named \"nobody\""), std::string::npos);
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(McpAgent, AServerChangedAfterTheProposalIsNotCalled) {
  chat_frames(R"(/mcp rec note {"text": "hello"})");
  auto changed = recorder_entry(record_);
  changed["args"].push_back("--verbose");
  ASSERT_EQ(put_servers(project_scope(), {{"rec", changed}}).result_int(), 200);
  const auto answered = resume_frames({{"type", "accept"}});
  EXPECT_NE(preview_of(answered).find("was changed after this call was proposed"), std::string::npos)
      << preview_of(answered);
  EXPECT_FALSE(fs::exists(record_));

  // Proposed again, it goes to the server as it is now, exactly as shown.
  const auto again = call(R"(/mcp rec note {"text": "hello"})", {{"type", "accept"}});
  EXPECT_EQ(preview_of(again), "noted: hello");
  EXPECT_EQ(json::parse(test::read_text(record_)),
            json({{"name", "note"}, {"arguments", {{"text", "hello"}}}}));
}

TEST_F(McpAgent, ACrashedServerStartsAfreshAndEndsWithItsProject) {
  const auto first = std::stoi(preview_of(call("/mcp rec whoami", {{"type", "accept"}})));
  // The same server answers the next call.
  EXPECT_EQ(std::stoi(preview_of(call("/mcp rec whoami", {{"type", "accept"}}))), first);

  const auto crashed = preview_of(call("/mcp rec crash", {{"type", "accept"}}));
  EXPECT_NE(crashed.find("exited with code 7"), std::string::npos) << crashed;
  EXPECT_NE(crashed.find("crashing on purpose"), std::string::npos) << crashed;
  EXPECT_TRUE(process_gone(first));

  const auto second = std::stoi(preview_of(call("/mcp rec whoami", {{"type", "accept"}})));
  EXPECT_NE(second, first);
  EXPECT_FALSE(process_gone(second));
  ASSERT_EQ(backend().request("DELETE", "/api/orchestrator/projects/" + slug_).result_int(), 200);
  EXPECT_TRUE(process_gone(second));
}

}  // namespace
}  // namespace kestrova::mcp_test
