// What the backend keeps of a thread: history, budget and open interrupts across a restart,
// the pipeline walked through them, approval requests, status and reset.

#include <regex>

#include "agent/thread_store.hpp"
#include "agent_test_support.hpp"

namespace kestrova::agent_test {
namespace {

using AgentState = AgentTest;

json approval_row(TestBackend& backend, const std::string& id) {
  auto row = agent::thread_store::find_approval(backend.app().db, id);
  EXPECT_TRUE(row) << row.error().message;
  if (!row || !*row) return nullptr;
  const auto& found = **row;
  return {{"project", found.project_slug.value_or("")},
          {"thread", found.thread_id},
          {"phase", found.phase},
          {"status", found.status},
          {"feedback", found.feedback.value_or("")},
          {"decided", found.decided_at.has_value()}};
}

json only_interrupt(const std::vector<Frame>& frames) {
  const auto found = of(frames, "interrupt");
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? json() : found[0].data;
}

TEST_F(AgentState, PipelineSurvivesRestartsAndRecordsApprovals) {
  const auto first = chat_frames("A habit tracker for night-shift nurses");
  const auto question = only_interrupt(first);
  EXPECT_EQ(question["kind"], "question");
  EXPECT_EQ(question["phase"], "prd");

  restart();
  auto kept = history();
  ASSERT_EQ(kept["messages"].size(), 2u);
  EXPECT_EQ(kept["messages"][0]["role"], "user");
  EXPECT_EQ(kept["messages"][0]["content"], "A habit tracker for night-shift nurses");
  EXPECT_EQ(kept["messages"][1]["role"], "assistant");
  EXPECT_EQ(kept["messages"][1]["content"], text_of(first));
  EXPECT_EQ(kept["interrupts"], json::array({question}));
  EXPECT_EQ(kept["budget"], of(first, "budget")[0].data);

  auto frames = resume_frames({{"text", "Nurses who lose track of their own breaks"}});
  const auto prd = read_text(project_dir_ / "_bmad-output/planning-artifacts/prd.md");
  EXPECT_NE(prd.find("night-shift nurses"), std::string::npos);
  EXPECT_NE(prd.find("lose track of their own breaks"), std::string::npos);
  EXPECT_EQ(of(frames, "tool_result").at(0).data["diff_after"], prd);
  auto approval = only_interrupt(frames);
  EXPECT_EQ(approval["kind"], "approval");
  EXPECT_EQ(approval["phase"], "prd");
  EXPECT_EQ(approval["artifact_paths"], json::array({"_bmad-output/planning-artifacts/prd.md"}));
  EXPECT_EQ(approval["required_role"], "architect");
  const std::string first_id = approval["approval_id"];
  EXPECT_TRUE(std::regex_match(
      first_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(approval_row(backend(), first_id), json({{"project", slug_},
                                                     {"thread", "t1"},
                                                     {"phase", "prd"},
                                                     {"status", "pending"},
                                                     {"feedback", ""},
                                                     {"decided", false}}));

  // A plain message during review is refused and leaves the gate open.
  EXPECT_EQ(chat("what now?").result_int(), 409);
  EXPECT_EQ(history()["interrupts"].size(), 1u);

  restart();
  frames = resume_frames({{"approved", false}, {"feedback", "Add a metric for missed breaks"}});
  const auto revised = read_text(project_dir_ / "_bmad-output/planning-artifacts/prd.md");
  EXPECT_NE(revised.find("## Changes requested"), std::string::npos);
  EXPECT_NE(revised.find("Add a metric for missed breaks"), std::string::npos);
  EXPECT_EQ(of(frames, "tool_result").at(0).data["diff_before"], prd);
  approval = only_interrupt(frames);
  EXPECT_EQ(approval["phase"], "prd");
  EXPECT_NE(approval["approval_id"], first_id);
  EXPECT_EQ(approval_row(backend(), first_id)["status"], "rejected");
  EXPECT_EQ(approval_row(backend(), first_id)["feedback"], "Add a metric for missed breaks");

  frames = resume_frames({{"approved", true}});
  EXPECT_EQ(approval_row(backend(), approval["approval_id"])["status"], "approved");
  EXPECT_TRUE(fs::exists(project_dir_ / "_bmad-output/planning-artifacts/architecture.md"));
  EXPECT_EQ(only_interrupt(frames)["phase"], "architecture");

  frames = resume_frames({{"approved", true}});
  EXPECT_TRUE(fs::exists(project_dir_ / "_bmad-output/planning-artifacts/stories.md"));
  EXPECT_EQ(only_interrupt(frames)["phase"], "epics_and_stories");

  // Code: a starter file, then a command that waits for the user.
  frames = resume_frames({{"approved", true}});
  const auto shell = only_interrupt(frames);
  EXPECT_EQ(shell["action_request"]["args"]["command_to_exe"], "git status --short");
  restart();
  frames = resume_frames({{"type", "accept"}});
  EXPECT_EQ(of(frames, "tool_result").at(0).data["command"], "git status --short");
  const auto security = only_interrupt(frames);
  EXPECT_EQ(security["phase"], "security");
  EXPECT_EQ(security["verdict"]["blocked"], false);
  EXPECT_EQ(security["verdict"]["findings"]["total"], 0);

  frames = resume_frames({{"approved", true}});
  EXPECT_TRUE(of(frames, "interrupt").empty());
  EXPECT_TRUE(history()["interrupts"].empty());
}

TEST_F(AgentState, BudgetCountsInputOnceAndCachesWhatWasSent) {
  const auto one = of(chat_frames("/echo alpha beta"), "budget").at(0).data;
  EXPECT_EQ(one["output_tokens"], 2);
  EXPECT_EQ(one["cache_read_tokens"], 0);
  EXPECT_EQ(one["last_turn_input_tokens"], 4);  // "/echo alpha beta" is 16 bytes
  const auto two = of(chat_frames("/echo gamma"), "budget").at(0).data;
  // The second turn sends the whole thread (16 + 10 bytes) and the new 11; only the first
  // message went out before.
  EXPECT_EQ(two["last_turn_input_tokens"], 10);
  EXPECT_EQ(two["cache_read_tokens"], 4);
  EXPECT_EQ(two["input_tokens"], 14);
  EXPECT_EQ(two["output_tokens"], 3);
}

TEST_F(AgentState, StatusShowsGateBlockedCommandsAndRecentEvents) {
  chat_frames("/approve deploy_production");
  const auto gated = get_json("/api/agent/status/t1?project_id=" + slug_);
  EXPECT_EQ(gated["gate"]["kind"], "approval");
  EXPECT_NE(gated["gate"]["summary"].get<std::string>().find("deploy_production"),
            std::string::npos);
  EXPECT_TRUE(gated["blocked"].empty());
  // The business phase waits for the business role.
  EXPECT_EQ(history()["interrupts"][0]["required_role"], "business");
  resume_frames({{"approved", true}});

  chat_frames("/shell make test");
  const auto status = get_json("/api/agent/status/t1?project_id=" + slug_ + "&tail=3");
  EXPECT_EQ(status["thread_id"], "t1");
  EXPECT_EQ(status["provider"], json({{"provider", "scripted"}, {"model", "scripted"}}));
  EXPECT_EQ(status["turns"], 3);
  EXPECT_FALSE(status.contains("gate"));
  ASSERT_EQ(status["blocked"].size(), 1u);
  EXPECT_EQ(status["blocked"][0]["tool"], "run_shell");
  EXPECT_EQ(status["blocked"][0]["preview"], "make test");
  EXPECT_EQ(status["recent"].size(), 3u);
  EXPECT_EQ(status["recent"].back()["event"], "done");
  EXPECT_EQ(status["last_event"], "done");
  EXPECT_GT(status["recent"].back()["ts"], 1700000000);
  const auto budget = history()["budget"];
  EXPECT_EQ(status["tokens"]["in"], budget["input_tokens"]);
  EXPECT_EQ(status["tokens"]["out"], budget["output_tokens"]);
  EXPECT_EQ(status["tokens"]["total"],
            budget["input_tokens"].get<int>() + budget["output_tokens"].get<int>());
}

TEST_F(AgentState, ResetClearsTheThreadOnly) {
  chat_frames("An idea");
  chat_frames("/echo kept", "t2");
  const auto reset = backend().request("DELETE", "/api/agent/threads/t1?project_id=" + slug_);
  ASSERT_EQ(reset.result_int(), 200) << reset.body();
  EXPECT_EQ(test::json_body(reset), json({{"ok", true}}));
  const auto cleared = history();
  EXPECT_TRUE(cleared["messages"].empty());
  EXPECT_TRUE(cleared["interrupts"].empty());
  EXPECT_EQ(cleared["budget"]["input_tokens"], 0);
  EXPECT_EQ(get_json("/api/agent/status/t1?project_id=" + slug_)["turns"], 0);
  EXPECT_EQ(resume({{"text", "late answer"}}).result_int(), 409);
  EXPECT_EQ(history("t2")["messages"].size(), 2u);
  // The pipeline starts over: the next plain message asks the first question again.
  EXPECT_EQ(only_interrupt(chat_frames("Another idea"))["kind"], "question");
}

TEST_F(AgentState, ResetStopsARunningRun) {
  const json body{{"thread_id", "t1"}, {"text", "/slow 60"}, {"project_id", slug_}};
  OpenStream stream(backend().port(), "/api/agent/chat", body);
  ASSERT_TRUE(stream.wait_for("event: token", 2));
  ASSERT_EQ(backend().request("DELETE", "/api/agent/threads/t1?project_id=" + slug_).result_int(),
            200);
  // The stream ends without "done", and the stopped run writes nothing back.
  EXPECT_FALSE(stream.wait_for("event: done", 1));
  EXPECT_TRUE(history()["messages"].empty());
}

}  // namespace
}  // namespace kestrova::agent_test
