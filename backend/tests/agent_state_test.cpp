// What the backend keeps of a thread: history, budget and open interrupts across a restart,
// the pipeline walked through them, approval requests, status and reset.

#include <regex>
#include <thread>

#include "agent_test_support.hpp"

namespace kestrova::agent_test {
namespace {

using AgentState = AgentTest;

json approval_row(TestBackend& backend, const std::string& id) {
  json found;
  auto read = backend.app().db.read([&](storage::Connection& c) -> Status {
    auto query = c.prepare(
        "SELECT coalesce(project_slug, ''), thread_id, phase, status, coalesce(decision_note, ''),"
        " decided_at IS NOT NULL FROM approval_requests WHERE id = ?1",
        id);
    if (!query) return std::move(query).error();
    return query->each_row([&](const storage::Statement& row) {
      found = {{"project", row.text(0)},       {"thread", row.text(1)},
               {"phase", row.text(2)},         {"status", row.text(3)},
               {"note", row.text(4)},          {"decided", row.integer(5) == 1}};
    });
  });
  EXPECT_TRUE(read) << read.error().message;
  return found;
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
                                                     {"note", ""},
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
  EXPECT_EQ(approval_row(backend(), first_id)["status"], "changes_requested");
  EXPECT_EQ(approval_row(backend(), first_id)["note"], "Add a metric for missed breaks");

  frames = resume_frames({{"approved", true}});
  EXPECT_EQ(approval_row(backend(), approval["approval_id"])["status"], "approved");
  EXPECT_TRUE(fs::exists(project_dir_ / "_bmad-output/planning-artifacts/ux-design.md"));
  EXPECT_EQ(only_interrupt(frames)["phase"], "ux_design");

  frames = resume_frames({{"approved", true}});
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
  // Security: a real scan of the project's lock file, under the gate's settings.
  std::ofstream(project_dir_ / "package-lock.json")
      << json{{"lockfileVersion", 3},
              {"packages", {{"node_modules/lodash", {{"version", "4.17.20"}}}}}}
             .dump(2);
  ASSERT_EQ(
      backend()
          .put_json("/api/orchestrator/security-gate", {{"enabled", true}, {"code_scan", true}})
          .result_int(),
      200);
  // QA: the check the user allowed is written down and goes up for review with the code.
  frames = resume_frames({{"type", "accept"}});
  EXPECT_EQ(of(frames, "tool_result").at(0).data["command"], "git status --short");
  EXPECT_NE(read_text(project_dir_ / "_bmad-output/implementation-artifacts/qa-report.md")
                .find("- `git status --short`: passed (exit code 0)"),
            std::string::npos);
  EXPECT_EQ(only_interrupt(frames)["phase"], "story_development");
  frames = resume_frames({{"approved", true}});
  // Reviewing code takes a model: the offline agent says so, and its verdict has no code part.
  EXPECT_NE(text_of(frames).find("The AI code scan is on, but it needs a model"),
            std::string::npos);
  EXPECT_EQ(of(frames, "tool_result").at(0).data["tool"], "run_cve_scan");
  const auto security = only_interrupt(frames);
  EXPECT_EQ(security["phase"], "security");
  EXPECT_EQ(security["verdict"]["blocked"], true);
  EXPECT_EQ(security["verdict"]["items"][0]["package"], "lodash");
  EXPECT_FALSE(security["verdict"].contains("code"));

  // Sent back to fix: the pin is raised to the advisory's fixed version, and the new scan passes.
  frames = resume_frames({{"approved", false}, {"feedback", "remediate"}});
  const auto fix = of(frames, "tool_result").at(0).data;
  EXPECT_EQ(fix["tool"], "run_audit_fix");
  EXPECT_EQ(fix["diff_path"], "package-lock.json");
  EXPECT_NE(read_text(project_dir_ / "package-lock.json").find("4.17.21"), std::string::npos);
  const auto rescanned = only_interrupt(frames);
  EXPECT_EQ(rescanned["phase"], "security");
  EXPECT_NE(rescanned["approval_id"], security["approval_id"]);
  EXPECT_EQ(rescanned["verdict"]["blocked"], false);
  EXPECT_EQ(rescanned["verdict"]["findings"]["total"], 0);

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

// The project list's phase and age follow the agent: its gates set the phase statuses, its
// writes the project's last change.
TEST_F(AgentState, GatesAndWritesMoveTheProjectsPhaseAndAge) {
  auto project = [&] {
    json status = get_json("/api/orchestrator/projects/" + slug_ + "/status");
    json phases = json::object();
    for (const auto& entry : status["phases"]) phases[entry["phase"].get<std::string>()] = entry["status"];
    return json{{"updated_at", status["project"]["updated_at"]}, {"phases", phases}};
  };
  auto listed_status = [&] { return get_json("/api/orchestrator/projects")[0]["status"]; };
  const auto created = project();

  chat_frames("A habit tracker for night-shift nurses");
  EXPECT_EQ(project()["phases"]["intake"], "approved");
  EXPECT_EQ(project()["phases"]["prd"], "in_progress");
  EXPECT_EQ(listed_status(), "prd");

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the times have seconds
  resume_frames({{"text", "Nurses"}});
  const auto reviewed = project();
  EXPECT_EQ(reviewed["phases"]["prd"], "in_review");
  EXPECT_GT(reviewed["updated_at"].get<std::string>(), created["updated_at"].get<std::string>());

  resume_frames({{"approved", true}});
  const auto next = project()["phases"];
  EXPECT_EQ(next["prd"], "approved");
  EXPECT_EQ(next["ux_design"], "in_review");
  EXPECT_EQ(next["architecture"], "pending");
  EXPECT_EQ(listed_status(), "ux_design");

  resume_frames({{"approved", true}});
  EXPECT_EQ(project()["phases"]["ux_design"], "approved");
  EXPECT_EQ(project()["phases"]["architecture"], "in_review");
}

// A document that cannot be written is reported as such: no "ready" and no review card; the
// thread stays where it was, and once the cause is gone the next message writes it.
TEST_F(AgentState, AFailedWriteIsReportedAndTheNextMessageRetries) {
  chat_frames("A habit tracker for night-shift nurses");
  const auto planning = project_dir_ / "_bmad-output" / "planning-artifacts";
  fs::remove_all(planning);
  {
    std::ofstream blocker(planning);  // a file where the folder must go
  }
  auto frames = resume_frames({{"text", "Nurses"}});
  const auto preview = of(frames, "tool_result").at(0).data["preview"].get<std::string>();
  EXPECT_EQ(preview.rfind("Error: ", 0), 0u) << preview;
  const auto said = text_of(frames);
  EXPECT_NE(said.find("I couldn't go on: " + preview), std::string::npos) << said;
  EXPECT_EQ(said.find("ready for your review"), std::string::npos) << said;
  EXPECT_TRUE(of(frames, "interrupt").empty());
  EXPECT_EQ(get_json("/api/orchestrator/projects/" + slug_ + "/status")["phases"][2]["status"],
            "in_progress");

  fs::remove(planning);
  frames = chat_frames("Nurses who lose track of their own breaks");
  EXPECT_NE(read_text(planning / "prd.md").find("own breaks"), std::string::npos);
  EXPECT_EQ(only_interrupt(frames)["phase"], "prd");
}

// A new project starts from the description typed at creation; a taken-over one is read
// (files, README, manifests) and summed up before anything is asked.
TEST_F(AgentState, TheBriefOrTheRepositoryStartsThePipeline) {
  const auto briefed_dir = work_.path() / "expenses";
  auto created = backend().post_json(
      "/api/orchestrator/projects",
      {{"name", "Expenses"}, {"path", briefed_dir.string()}, {"description", "Receipt scanning for small teams"}});
  ASSERT_EQ(created.result_int(), 201) << created.body();
  const std::string briefed = test::json_body(created)["slug"];
  auto answer = chat("Hello", "b1", briefed);
  auto frames = parse_frames(answer.body());
  EXPECT_NE(text_of(frames).find("Receipt scanning for small teams"), std::string::npos);
  EXPECT_EQ(only_interrupt(frames)["kind"], "question");

  const auto repo = work_.path() / "legacy-ledger";
  fs::create_directories(repo / "src");
  std::ofstream(repo / "README.md") << "# Legacy ledger\n\nDouble-entry books for shops.\n";
  std::ofstream(repo / "package.json") << R"({"name":"legacy-ledger"})";
  std::ofstream(repo / "src/index.js") << "export {};\n";
  fs::create_symlink(repo / "missing-target", repo / "dangling");
  auto taken = backend().post_json("/api/orchestrator/projects:takeover",
                                   {{"name", "Legacy ledger"}, {"path", repo.string()}, {"preset", "auto"}});
  ASSERT_LT(taken.result_int(), 300) << taken.body();
  answer = chat("Hello", "l1", "legacy-ledger");
  ASSERT_EQ(answer.result_int(), 200) << answer.body();
  frames = parse_frames(answer.body());
  std::vector<std::string> tools;
  for (const auto& result : of(frames, "tool_result")) tools.push_back(result.data["tool"]);
  EXPECT_EQ(tools, (std::vector<std::string>{"list_files", "read_file", "read_file"}));
  const auto listing = of(frames, "tool_result").at(0).data["preview"].get<std::string>();
  EXPECT_EQ(listing, "README.md\ndangling\npackage.json\nsrc/\nsrc/index.js\n");
  const auto said = text_of(frames);
  EXPECT_NE(said.find("The README introduces it as: Legacy ledger"), std::string::npos) << said;
  EXPECT_NE(said.find("`package.json`"), std::string::npos) << said;
  const auto question = only_interrupt(frames);
  EXPECT_NE(question["question"].get<std::string>().find("What should change"), std::string::npos);
}

TEST_F(AgentState, ResetClearsTheThreadOnly) {
  const auto asked = only_interrupt(chat_frames("An idea"));
  chat_frames("/echo kept", "t2");
  const auto reset = backend().request("DELETE", "/api/agent/threads/t1?project_id=" + slug_);
  ASSERT_EQ(reset.result_int(), 200) << reset.body();
  EXPECT_EQ(test::json_body(reset), json({{"ok", true}}));
  const auto cleared = history();
  EXPECT_TRUE(cleared["messages"].empty());
  EXPECT_TRUE(cleared["interrupts"].empty());
  EXPECT_EQ(cleared["budget"]["input_tokens"], 0);
  EXPECT_EQ(get_json("/api/agent/status/t1?project_id=" + slug_)["turns"], 0);
  EXPECT_EQ(resume({{"text", "late answer"}, {"interrupt_id", asked["interrupt_id"]}}).result_int(),
            409);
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
