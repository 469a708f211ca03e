// The chat and resume streams through the real server: framing, event order, replies, refusals
// before the stream, Stop, and one run per thread.

#include "agent_test_support.hpp"

namespace kestrova::agent_test {
namespace {

using AgentStream = AgentTest;

// Event names with runs of the same name folded into one.
std::vector<std::string> shape(const std::vector<Frame>& frames) {
  std::vector<std::string> names;
  for (const auto& frame : frames) {
    if (names.empty() || names.back() != frame.event) names.push_back(frame.event);
  }
  return names;
}

TEST_F(AgentStream, TourStreamsEveryKindInOrder) {
  const auto answer = chat("/tour");
  ASSERT_EQ(answer.result_int(), 200) << answer.body();
  EXPECT_EQ(answer[http::field::content_type], "text/event-stream");
  const auto frames = parse_frames(answer.body());
  EXPECT_EQ(shape(frames),
            (std::vector<std::string>{"token", "tool_call", "tool_result", "tool_call",
                                      "tool_result", "tool_call", "tool_result", "token",
                                      "tool_call", "interrupt", "budget", "done"}));
  for (const auto& frame : of(frames, "token")) EXPECT_EQ(frame.data["node"], "agent");

  // Arguments stream in several deltas per call that add up to the call's JSON.
  std::map<std::string, std::string> args;
  std::map<std::string, int> deltas;
  for (const auto& frame : of(frames, "tool_call")) {
    args[frame.data["tool_id"]] += frame.data["args_delta"].get<std::string>();
    ++deltas[frame.data["tool_id"]];
  }
  ASSERT_EQ(args.size(), 4u);
  for (const auto& [id, text] : args) {
    EXPECT_GT(deltas[id], 1) << text;
    EXPECT_TRUE(json::parse(text).is_object()) << text;
    // What the call is about comes first, so the app can show it while the rest streams.
    EXPECT_TRUE(text.rfind("{\"path\":", 0) == 0 || text.rfind("{\"command\":", 0) == 0) << text;
  }

  const auto results = of(frames, "tool_result");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].data["diff_before"], "");
  EXPECT_EQ(results[1].data["tool"], "read_file");
  EXPECT_NE(results[1].data["preview"].get<std::string>().find("# Tour"), std::string::npos);
  // The second write changes the file the first one made: a diff of an existing file.
  EXPECT_EQ(results[2].data["diff_before"], results[0].data["diff_after"]);
  EXPECT_NE(results[2].data["diff_after"], results[2].data["diff_before"]);
  EXPECT_EQ(read_text(project_dir_ / "_bmad-output/tour.md"), results[2].data["diff_after"]);

  const auto interrupt = of(frames, "interrupt").at(0).data;
  EXPECT_EQ(interrupt["action_request"]["action"], "run_shell");
  EXPECT_EQ(interrupt["action_request"]["args"]["command_to_exe"], "ls");
  EXPECT_EQ(interrupt["tool_call_id"], of(frames, "tool_call").back().data["tool_id"]);

  const auto budget = of(frames, "budget").at(0).data;
  EXPECT_EQ(budget["output_tokens"], of(frames, "token").size() + of(frames, "tool_call").size());
  EXPECT_GT(budget["input_tokens"], 0);
  EXPECT_EQ(budget["cost_usd"], 0);
  EXPECT_EQ(frames.back().data, json::object());
}

TEST_F(AgentStream, EchoKeepsSpacingAndSpanishFallsBackToEnglish) {
  const std::string text = " two  spaces\nnext line\n\n  indented";
  EXPECT_EQ(text_of(chat_frames("/echo" + text)), text.substr(1));

  auto asked = parse_frames(chat("/ask Which colour?", "t-es", nullptr, "es-MX").body());
  ASSERT_EQ(of(asked, "interrupt").size(), 1u);
  EXPECT_EQ(of(asked, "interrupt")[0].data["kind"], "question");
  EXPECT_EQ(of(asked, "interrupt")[0].data["phase"], "discovery");
  EXPECT_EQ(of(asked, "interrupt")[0].data["question"], "Which colour?");
  const auto answered =
      parse_frames(backend()
                       .post_json("/api/agent/resume", {{"thread_id", "t-es"},
                                                        {"resume_value", naming_open({{"text", "azul"}}, "t-es")},
                                                        {"project_id", slug_},
                                                        {"language", "es"}})
                       .body());
  EXPECT_EQ(text_of(answered), "Respondiste: azul");

  chat_frames("/ask Which colour?", "t-fr");
  const auto french =
      backend().post_json("/api/agent/resume", {{"thread_id", "t-fr"},
                                                {"resume_value", naming_open({{"text", "bleu"}}, "t-fr")},
                                                {"project_id", slug_},
                                                {"language", "fr"}});
  EXPECT_EQ(text_of(parse_frames(french.body())), "You answered: bleu");
}

TEST_F(AgentStream, ErrorScenarioReportsAndCarriesOn) {
  const auto frames = chat_frames("/error Disk is full");
  EXPECT_EQ(shape(frames), (std::vector<std::string>{"error", "token", "budget", "done"}));
  EXPECT_EQ(frames[0].data["message"], "Disk is full");
}

TEST_F(AgentStream, BadRequestsAreRefusedBeforeTheStream) {
  struct Case {
    const char* name;
    const char* target;
    json body;
    int status;
  };
  const std::vector<Case> cases{
      {"no thread", "/api/agent/chat", {{"text", "hi"}, {"project_id", nullptr}}, 422},
      {"thread not text", "/api/agent/chat", {{"thread_id", 5}, {"text", "hi"}}, 400},
      {"unknown project",
       "/api/agent/chat",
       {{"thread_id", "t"}, {"text", "hi"}, {"project_id", "nope"}},
       404},
      {"no interrupt named",
       "/api/agent/resume",
       {{"thread_id", "t"}, {"resume_value", {{"approved", true}}}},
       422},
      {"nothing open",
       "/api/agent/resume",
       {{"thread_id", "t"}, {"resume_value", {{"approved", true}, {"interrupt_id", "gone"}}}},
       409},
      {"value of no kind",
       "/api/agent/resume",
       {{"thread_id", "t"}, {"resume_value", {{"maybe", 1}}}},
       400},
      {"edit without command",
       "/api/agent/resume",
       {{"thread_id", "t"}, {"resume_value", {{"type", "edit"}}}},
       400},
  };
  for (const auto& c : cases) {
    const auto answer = backend().post_json(c.target, c.body);
    EXPECT_EQ(answer.result_int(), c.status) << c.name << ": " << answer.body();
    EXPECT_TRUE(test::json_body(answer).contains("detail")) << c.name;
  }
  EXPECT_EQ(backend().request("POST", "/api/agent/chat", "{oops").result_int(), 400);

  // A question is open: an approval decision does not answer it, and it is answered once.
  const auto question = of(chat_frames("/ask Ready?"), "interrupt").at(0).data;
  EXPECT_EQ(resume({{"approved", true}}).result_int(), 422);
  EXPECT_EQ(text_of(resume_frames({{"text", "yes"}})), "You answered: yes");
  const auto again = resume({{"text", "again"}, {"interrupt_id", question["interrupt_id"]}});
  EXPECT_EQ(again.result_int(), 409);
  EXPECT_EQ(test::json_body(again)["code"], "superseded");
}

TEST_F(AgentStream, StopEndsTheRunAndKeepsWhatWasStreamed) {
  const json body{{"thread_id", "t1"}, {"text", "/slow 60"}, {"project_id", slug_}};
  OpenStream stream(backend().port(), "/api/agent/chat", body);
  ASSERT_TRUE(stream.wait_for("event: token", 3));

  // One run per thread: a second message waits for this one to end.
  EXPECT_EQ(chat("hello").result_int(), 409);
  EXPECT_EQ(chat("/echo other thread", "t2").result_int(), 200);

  EXPECT_EQ(test::json_body(backend().post_json("/api/agent/stop/t1?project_id=" + slug_,
                                                json::object()))["stopped"],
            true);
  EXPECT_FALSE(stream.wait_for("event: done", 1));
  ASSERT_TRUE(eventually([&] {
    return !get_json("/api/agent/status/t1?project_id=" + slug_)["running"].get<bool>();
  }));
  const auto messages = history()["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["content"], "/slow 60");
  const auto partial = messages[1]["content"].get<std::string>();
  EXPECT_EQ(partial.rfind("word1 word2 word3", 0), 0u) << partial;
  EXPECT_EQ(partial.find("word60"), std::string::npos) << partial;
  EXPECT_EQ(chat("/echo after").result_int(), 200);
}

}  // namespace
}  // namespace kestrova::agent_test
