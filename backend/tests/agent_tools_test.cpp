// The agent's tools on a real project folder: file writes and reads confined to it, and shell
// commands that run only as the user decided.

#include "agent_test_support.hpp"

namespace kestrova::agent_test {
namespace {

using AgentTools = AgentTest;

TEST_F(AgentTools, WriteAndReadStayInsideTheProject) {
  auto frames = chat_frames("/write notes/plan.md\n# Plan\n\n- one\n");
  auto result = of(frames, "tool_result").at(0).data;
  EXPECT_EQ(result["tool"], "write_file");
  EXPECT_EQ(result["diff_path"], "notes/plan.md");
  EXPECT_EQ(result["diff_before"], "");
  EXPECT_EQ(result["diff_after"], "# Plan\n\n- one\n");
  EXPECT_EQ(read_text(project_dir_ / "notes/plan.md"), "# Plan\n\n- one\n");

  frames = chat_frames("/read notes/plan.md");
  EXPECT_EQ(of(frames, "tool_result").at(0).data["preview"], "# Plan\n\n- one\n");

  for (const std::string path : {"../escape.md", "notes/../../escape.md", "/tmp/escape.md"}) {
    frames = chat_frames("/write " + path + "\nowned");
    result = of(frames, "tool_result").at(0).data;
    EXPECT_EQ(result["preview"].get<std::string>().rfind("Error: ", 0), 0u) << path;
    EXPECT_FALSE(result.contains("diff_after")) << path;
  }
  EXPECT_FALSE(fs::exists(work_.path() / "escape.md"));
  EXPECT_FALSE(fs::exists("/tmp/escape.md"));

  // A link inside the project that points out is no way out either.
  fs::create_directory_symlink(work_.path(), project_dir_ / "out");
  frames = chat_frames("/write out/escape.md\nowned");
  EXPECT_EQ(of(frames, "tool_result").at(0).data["preview"].get<std::string>().rfind("Error", 0),
            0u);
  EXPECT_FALSE(fs::exists(work_.path() / "escape.md"));
}

TEST_F(AgentTools, WithoutAProjectToolsAnswerAnError) {
  const auto answer = backend().post_json(
      "/api/agent/chat",
      {{"thread_id", "_home"}, {"text", "/write a.md"}, {"project_id", nullptr}});
  ASSERT_EQ(answer.result_int(), 200) << answer.body();
  const auto frames = parse_frames(answer.body());
  EXPECT_TRUE(of(frames, "tool_call").empty());
  ASSERT_EQ(of(frames, "error").size(), 1u);
  EXPECT_NE(of(frames, "error")[0].data["message"].get<std::string>().find("project"),
            std::string::npos);
  // Still talks.
  const auto echo = backend().post_json(
      "/api/agent/chat", {{"thread_id", "_home"}, {"text", "/echo hi"}, {"project_id", nullptr}});
  EXPECT_EQ(text_of(parse_frames(echo.body())), "hi");
}

TEST_F(AgentTools, ShellRunsOnlyAsDecided) {
  struct Case {
    const char* name;
    json decision;
    bool proposed_runs;
    bool edited_runs;
  };
  const std::vector<Case> cases{
      {"accept", {{"type", "accept"}}, true, false},
      {"edit", {{"type", "edit"}, {"command_to_exe", "touch edited.txt"}}, false, true},
      {"ignore", {{"type", "ignore"}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(project_dir_ / "proposed.txt");
    fs::remove(project_dir_ / "edited.txt");
    const auto proposed = chat_frames("/shell touch proposed.txt", c.name);
    ASSERT_EQ(of(proposed, "interrupt").size(), 1u);
    // Proposing runs nothing.
    EXPECT_FALSE(fs::exists(project_dir_ / "proposed.txt"));

    const auto frames = resume_frames(c.decision, c.name);
    EXPECT_EQ(fs::exists(project_dir_ / "proposed.txt"), c.proposed_runs);
    EXPECT_EQ(fs::exists(project_dir_ / "edited.txt"), c.edited_runs);
    const auto result = of(frames, "tool_result").at(0).data;
    EXPECT_EQ(result["tool_id"], of(proposed, "interrupt")[0].data["tool_call_id"]);
    if (c.decision["type"] == "ignore") {
      EXPECT_EQ(json::parse(result["preview"].get<std::string>()),
                json({{"blocked", true}, {"reason", "Denied by the user"}}));
      EXPECT_FALSE(result.contains("exit_code"));
    } else {
      EXPECT_EQ(result["exit_code"], 0);
      EXPECT_EQ(result["command"], c.decision.value("command_to_exe", "touch proposed.txt"));
    }
    EXPECT_EQ(frames.back().event, "done");
  }
}

TEST_F(AgentTools, ShellStreamsOutputAndExitCodeFromTheProjectFolder) {
  chat_frames("/shell echo out; echo err >&2; pwd; exit 3");
  const auto frames = resume_frames({{"type", "accept"}});
  std::vector<std::string> lines;
  for (const auto& frame : of(frames, "tool_log")) lines.push_back(frame.data["text"]);
  const auto folder = fs::canonical(project_dir_).string();
  EXPECT_EQ(lines, (std::vector<std::string>{"out", "err", folder}));
  const auto result = of(frames, "tool_result").at(0).data;
  EXPECT_EQ(result["exit_code"], 3);
  EXPECT_EQ(result["tail"], "out\nerr\n" + folder);
  EXPECT_EQ(result["command"], "echo out; echo err >&2; pwd; exit 3");
  EXPECT_NE(text_of(frames).find("exit code 3"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::agent_test
