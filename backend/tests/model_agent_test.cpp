// The agent answered by a model: a local OpenAI-compatible server plays the model, the backend
// runs its tools, interrupts and budget exactly as for the offline agent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "agent_test_support.hpp"
#include "fake_model_server.hpp"
#include "mcp_test_support.hpp"

namespace kestrova::agent_test {
namespace {

using test::FakeModelServer;
using test::ScriptedReply;
using test::wire::anthropic_event;
using test::wire::openai_chunk;

// The API key every test stores as a secret; the tests check it reaches the model server only in
// the Authorization header and never appears in streams, history, status or logs.
constexpr const char* kKey = "sk-agent-7d2e91c4b05a";

// One tool call the scripted model makes: the id the backend must echo back as tool_call_id, the
// tool name, and the raw argument text, which need not be valid JSON.
struct Call {
  std::string id;
  std::string name;
  std::string arguments;  // sent in two pieces
};

// One answer as a Chat Completions stream: the text in words, then the calls (their arguments
// in two pieces), then usage.
ScriptedReply answer(const std::vector<std::string>& words, const std::vector<Call>& calls = {},
                     int prompt_tokens = 100, int cached_tokens = 40, int completion_tokens = 20) {
  // Wraps a delta in a single choice with index 0; finish defaults to JSON null, so only the
  // closing chunk carries a finish_reason.
  const auto chunk_of = [](json delta, json finish = nullptr) {
    json choice = json::object();
    choice["index"] = 0;
    choice["delta"] = std::move(delta);
    choice["finish_reason"] = std::move(finish);
    json body = json::object();
    body["choices"] = json::array({choice});
    return openai_chunk(body.dump());
  };
  ScriptedReply reply;
  for (const auto& word : words) {
    json delta = json::object();
    delta["content"] = word;
    reply.pieces.push_back(chunk_of(delta));
  }
  // Each call is streamed under its position as index; the client has to join the two pieces by
  // that index to rebuild the arguments.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& call = calls[i];
    // Odd lengths put the extra character in the second piece. For example, {"command":"echo
    // checked"} is 26 characters, so half is 13: the first piece is {"command":"e and the rest is
    // cho checked"}. "{}" splits into "{" and "}".
    const auto half = call.arguments.size() / 2;
    json first = json::object();
    first["index"] = i;
    first["id"] = call.id;
    first["type"] = "function";
    first["function"] = json::object();
    first["function"]["name"] = call.name;
    first["function"]["arguments"] = call.arguments.substr(0, half);
    json rest = json::object();
    rest["index"] = i;
    rest["function"] = json::object();
    rest["function"]["arguments"] = call.arguments.substr(half);
    // Only the first piece carries id, type and name; the second has just the index and the
    // remaining arguments, as a streamed tool call does.
    for (auto& piece : {first, rest}) {
      json delta = json::object();
      delta["tool_calls"] = json::array({piece});
      reply.pieces.push_back(chunk_of(delta));
    }
  }
  // The closing chunk has an empty delta; its finish_reason is "tool_calls" whenever any call was
  // scripted, else "stop".
  reply.pieces.push_back(chunk_of(json::object(), calls.empty() ? "stop" : "tool_calls"));
  json usage = json::object();
  usage["prompt_tokens"] = prompt_tokens;
  usage["completion_tokens"] = completion_tokens;
  usage["prompt_tokens_details"] = json::object();
  usage["prompt_tokens_details"]["cached_tokens"] = cached_tokens;
  // Usage comes in its own chunk with an empty choices array, after the finish chunk, which is
  // where the backend's budget figures come from.
  json last = json::object();
  last["choices"] = json::array();
  last["usage"] = usage;
  reply.pieces.push_back(openai_chunk(last.dump()));
  // The stream's end marker; without it the reply is not complete.
  reply.pieces.push_back(openai_chunk("[DONE]"));
  return reply;
}

class ModelAgentTest : public AgentTest {
 protected:
  // The provider override is cleared so the configured model, not the scripted agent, answers; the
  // base URL points the OpenAI-compatible client at the fake server. Both are set before the base
  // SetUp runs.
  void SetUp() override {
    ::unsetenv("KESTROVA_AGENT_PROVIDER");
    ::setenv("KESTROVA_OPENAI_BASE_URL", (model_.url() + "/v1").c_str(), 1);
    AgentTest::SetUp();
    // Any 2xx status is accepted for storing the secret, unlike the settings call, which must
    // return exactly 200.
    const auto stored = backend().post_json("/api/orchestrator/secrets",
                                            {{"name", "OPENAI_API_KEY"}, {"value", kKey}});
    ASSERT_LT(stored.result_int(), 300) << stored.body();
    const auto chosen = backend().post_json("/api/agent/settings",
                                            {{"provider", "openai"}, {"model", "gpt-5.4-mini"}});
    ASSERT_EQ(chosen.result_int(), 200) << chosen.body();
  }

  // Clears both variables so later fixtures do not inherit this fixture's model server.
  void TearDown() override {
    ::unsetenv("KESTROVA_OPENAI_BASE_URL");
    ::unsetenv("KESTROVA_AGENT_PROVIDER");
  }

  // The messages the model was sent in its `n`th request.
  json sent(std::size_t n) {
    // On too few requests this records a failure and returns an empty array rather than throwing,
    // so the test goes on and later lookups fail as plain expectations.
    const auto requests = model_.requests();
    EXPECT_GT(requests.size(), n);
    if (requests.size() <= n) return json::array();
    return json::parse(requests[n].body)["messages"];
  }

  // Everything the client and the journal got, to look for the key in.
  std::string everything_shown(const std::string& streams) {
    // Joins the streamed bodies, the thread history, the status answer and every regular file
    // under the logs directory, so one search covers all the places the key could leak to.
    std::string all = streams + history().dump() +
                      get_json("/api/agent/status/t1?project_id=" + slug_).dump();
    for (const auto& entry : fs::recursive_directory_iterator(data_.path() / "logs")) {
      if (entry.is_regular_file()) all += read_text(entry.path());
    }
    return all;
  }

  // Constructed with the fixture, so its URL is ready when SetUp reads it. Replies added with add
  // are served in order, one per request, and every request is recorded.
  FakeModelServer model_;
};

// Three scripted answers are used in order: a write, a shell call that needs the user's decision,
// and a closing text.
TEST_F(ModelAgentTest, WritesStreamsAndWaitsForTheShellDecision) {
  model_.add(answer({"I'll ", "write ", "the notes."},
                    {{"call_w", "write_file", R"({"path":"notes/hello.md","content":"# Hello\n"})"}}));
  model_.add(answer({"Now ", "the check."}, {{"call_s", "run_shell", R"({"command":"echo checked"})"}}));
  model_.add(answer({"All ", "done."}));

  const auto first = chat("Write me some notes");
  ASSERT_EQ(first.result_int(), 200) << first.body();
  const auto frames = parse_frames(first.body());
  EXPECT_EQ(text_of(frames), "I'll write the notes.Now the check.");
  EXPECT_EQ(read_text(project_dir_ / "notes/hello.md"), "# Hello\n");
  const auto results = of(frames, "tool_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].data["diff_path"], "notes/hello.md");
  EXPECT_EQ(results[0].data["diff_after"], "# Hello\n");
  const auto interrupts = of(frames, "interrupt");
  ASSERT_EQ(interrupts.size(), 1u);
  EXPECT_EQ(interrupts[0].data["action_request"]["args"]["command_to_exe"], "echo checked");
  EXPECT_EQ(frames.back().event, "done");
  // The write runs at once, but run_shell interrupts the turn, so the third answer is still
  // unused.
  EXPECT_EQ(model_.requests().size(), 2u);  // nothing runs before the user decides

  // Usage as the model counted it, priced from the table: two calls of 100 prompt tokens (40
  // cached) and 20 completion tokens.
  const auto budget = of(frames, "budget").back().data;
  // Each of the two answers reports 100 prompt tokens (40 cached) and 20 completion tokens, so the
  // totals are 200, 80 and 40.
  EXPECT_EQ(budget["input_tokens"], 200);
  EXPECT_EQ(budget["cache_read_tokens"], 80);
  EXPECT_EQ(budget["output_tokens"], 40);
  EXPECT_EQ(budget["last_turn_input_tokens"], 100);
  // Per call: 60 uncached prompt tokens at 0.25, 20 completion tokens at 2 and 40 cached tokens at
  // 0.025, per million. That gives 15 + 40 + 1 = 56, and twice that is 112, which is 0.000112
  // dollars.
  EXPECT_NEAR(budget["cost_usd"].get<double>(), 2 * (60 * 0.25 + 20 * 2 + 40 * 0.025) / 1e6, 1e-12);

  const auto status = get_json("/api/agent/status/t1?project_id=" + slug_);
  EXPECT_EQ(status["provider"], json({{"provider", "openai"}, {"model", "gpt-5.4-mini"}}));

  // The model heard the write's outcome as the answer to its call.
  const auto second = sent(1);
  // The second request holds system, user, the assistant turn with its call, then the tool
  // message. "# Hello\n" is the 8 bytes reported.
  EXPECT_EQ(second[0]["role"], "system");
  EXPECT_EQ(second[2]["tool_calls"][0]["id"], "call_w");
  EXPECT_EQ(second[3]["role"], "tool");
  EXPECT_EQ(second[3]["tool_call_id"], "call_w");
  EXPECT_EQ(second[3]["content"], "Created notes/hello.md (8 bytes)");

  // Accepting the interrupt runs the shell command and sends its result back as the answer to
  // call_s, which uses the third scripted answer.
  const auto resumed = resume({{"type", "accept"}});
  ASSERT_EQ(resumed.result_int(), 200) << resumed.body();
  const auto after = parse_frames(resumed.body());
  EXPECT_EQ(of(after, "tool_result").at(0).data["exit_code"], 0);
  EXPECT_EQ(text_of(after), "All done.");
  const auto third = sent(2);
  EXPECT_EQ(third.back()["role"], "tool");
  EXPECT_EQ(third.back()["tool_call_id"], "call_s");
  EXPECT_EQ(third.back()["content"], "Exit code 0.\nchecked");

  // The key goes to the model server and nowhere else.
  EXPECT_NE(model_.requests()[0].head.find(std::string("Bearer ") + kKey), std::string::npos);
  EXPECT_EQ(everything_shown(first.body() + resumed.body()).find(kKey), std::string::npos);
}

TEST_F(ModelAgentTest, AProjectsOwnModelSettingAnswersItsRuns) {
  // A second fake server stands for the project's own endpoint; the deployment is sent as null.
  FakeModelServer own;
  own.add(answer({"From ", "the project's server."}));
  const auto set = backend().put_json("/api/orchestrator/projects/" + slug_ + "/llm",
                                      {{"provider", "openai"},
                                       {"model", "gpt-project-7"},
                                       {"endpoint", own.url() + "/v1"},
                                       {"deployment", nullptr}});
  ASSERT_EQ(set.result_int(), 200) << set.body();

  EXPECT_EQ(text_of(chat_frames("Hello")), "From the project's server.");
  // The run uses the project's endpoint and model name but still the stored key, and the
  // agent-wide server gets nothing.
  ASSERT_EQ(own.requests().size(), 1u);
  EXPECT_EQ(json::parse(own.requests()[0].body)["model"], "gpt-project-7");
  EXPECT_NE(own.requests()[0].head.find(std::string("Bearer ") + kKey), std::string::npos);
  EXPECT_TRUE(model_.requests().empty());
  EXPECT_EQ(get_json("/api/agent/status/t1?project_id=" + slug_)["provider"],
            json({{"provider", "openai"}, {"model", "gpt-project-7"}}));

  // Cleared, the agent settings answer again.
  ASSERT_EQ(backend().request("DELETE", "/api/orchestrator/projects/" + slug_ + "/llm").result_int(), 200);
  // After the project setting is deleted, the agent-wide server answers again and the project's
  // server gets no further request.
  model_.add(answer({"Back."}));
  EXPECT_EQ(text_of(chat_frames("Again")), "Back.");
  EXPECT_EQ(model_.requests().size(), 1u);
  EXPECT_EQ(own.requests().size(), 1u);
}

TEST_F(ModelAgentTest, TheProjectsMcpToolsAreOfferedAndCalledOnlyAsAllowed) {
  // The recorder MCP server writes this file only when one of its tools actually runs, so its
  // absence shows a call did not happen.
  const auto record = work_.path() / "calls.jsonl";
  ASSERT_EQ(backend()
                .put_json("/api/connections/mcp/project/" + slug_,
                          {{"mcpServers", {{"rec", mcp_test::recorder_entry(record)}}}})
                .result_int(),
            200);
  model_.add(answer({"Noting it."}, {{"call_m", "mcp__rec__note", R"({"text":"from the model"})"}}));
  model_.add(answer({"Noted."}));

  const auto frames = parse_frames(chat("Keep a note").body());
  // The server's tools, every page of them, went to the model beside the built-in ones.
  const auto tools = json::parse(model_.requests().at(0).body)["tools"];
  std::vector<std::string> offered;
  for (const auto& tool : tools) offered.push_back(tool["function"]["name"]);
  // MCP tools are offered under the mcp__<server>__<tool> name beside the built-in write_file.
  for (const char* name : {"write_file", "mcp__rec__note", "mcp__rec__whoami", "mcp__rec__crash"}) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
  }
  const auto interrupts = of(frames, "interrupt");
  ASSERT_EQ(interrupts.size(), 1u);
  EXPECT_EQ(interrupts[0].data["action_request"]["args"]["arguments"], json({{"text", "from the model"}}));
  // The MCP call is held as an interrupt with its parsed arguments, and nothing has run before the
  // user accepts.
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(model_.requests().size(), 1u);

  // Accepting runs the recorder's note tool; its output becomes both the preview shown to the user
  // and the tool message sent back to the model.
  const auto after = parse_frames(resume({{"type", "accept"}}).body());
  EXPECT_EQ(of(after, "tool_result").at(0).data["preview"], "noted: from the model");
  EXPECT_EQ(text_of(after), "Noted.");
  EXPECT_EQ(sent(1).back()["tool_call_id"], "call_m");
  EXPECT_EQ(sent(1).back()["content"], "noted: from the model");
}

TEST_F(ModelAgentTest, BadToolCallsGoBackToTheModelAndTheTurnGoesOn) {
  const auto outside = project_dir_.parent_path() / "outside.txt";
  // Four faulty calls in one answer: a path outside the project, truncated JSON, an unknown tool,
  // and read_file given "file" instead of "path".
  model_.add(answer({"Trying."},
                    {{"call_out", "write_file", R"({"path":"../outside.txt","content":"x"})"},
                     {"call_bad", "write_file", R"({"path": "a.txt", "content": )"},
                     {"call_what", "delete_everything", R"({})"},
                     {"call_args", "read_file", R"({"file":"a.txt"})"}}));
  model_.add(answer({"Sorry, ", "I will fix that."}));

  const auto frames = chat_frames("Do it");
  // Neither write took effect: the outside path was refused and the garbled call never ran.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(project_dir_ / "a.txt"));
  EXPECT_EQ(text_of(frames), "Trying.Sorry, I will fix that.");
  EXPECT_EQ(frames.back().event, "done");
  // Bad calls do not end the turn with an error frame; each is answered to the model as a tool
  // result, and the second answer closes the turn.
  EXPECT_TRUE(of(frames, "error").empty());

  const auto second = sent(1);
  // One assistant message holds all four calls, followed by one tool message per call, so 3 + 4 =
  // 7.
  ASSERT_EQ(second.size(), 7u);  // system, user, assistant, four tool results
  // Finds the tool message answering a call id and returns "(none)" when there is none, so a
  // failed expectation prints something readable.
  const auto result_of = [&](const std::string& id) {
    for (const auto& message : second) {
      if (message.value("tool_call_id", "") == id) return message["content"].get<std::string>();
    }
    return std::string("(none)");
  };
  // rfind from position 0 returning 0 means the result starts with "Error: ".
  EXPECT_EQ(result_of("call_out").rfind("Error: ", 0), 0u) << result_of("call_out");
  EXPECT_NE(result_of("call_bad").find("not a JSON object"), std::string::npos);
  EXPECT_NE(result_of("call_what").find("Unknown tool \"delete_everything\""), std::string::npos);
  EXPECT_NE(result_of("call_args").find("read_file needs \"path\""), std::string::npos);
  // What went back for the garbled call is valid JSON, so a strict server reads the request.
  EXPECT_EQ(second[2]["tool_calls"][1]["function"]["arguments"], "{}");
}

TEST_F(ModelAgentTest, ModelFailureIsShownAndTheThreadStaysWhole) {
  // The first request is answered with status 401 and a JSON error body instead of a stream.
  model_.add({401, {}, {R"({"error":{"message":"Incorrect API key provided"}})"}});
  model_.add(answer({"Hello ", "again."}));
  const auto failed = chat_frames("Hi");
  const auto errors = of(failed, "error");
  ASSERT_EQ(errors.size(), 1u);
  // The raw 401 is turned into a message telling the user where to set the key, and the stream
  // still ends with done.
  EXPECT_EQ(errors[0].data["message"],
            "The OpenAI-compatible API key was refused (401). Paste a valid key in Settings → "
            "Models.");
  EXPECT_EQ(failed.back().event, "done");

  // The next message is heard after the first, which never got an answer.
  const auto frames = chat_frames("Are you there?");
  EXPECT_EQ(text_of(frames), "Hello again.");
  const auto second = sent(1);
  // The failed user message stays in the thread without an assistant reply, so the next request is
  // system, "Hi", "Are you there?".
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1]["content"], "Hi");
  EXPECT_EQ(second[2]["content"], "Are you there?");
}

TEST_F(ModelAgentTest, LongConversationIsShortenedOncePastTheTrimBudget) {
  // Sets a 15000-token trim budget for the OpenAI provider.
  const auto limits = backend().post_json("/api/agent/settings",
                                          {{"provider", "openai"}, {"trim_max_tokens", 15000}});
  ASSERT_EQ(limits.result_int(), 200) << limits.body();
  const std::string first(40000, 'a');  // about 10000 tokens
  const std::string second = "Second " + std::string(16000, 'b');
  const std::string third = "Third " + std::string(16000, 'c');
  // The first answer's reported prompt count (12500) and later the third's (12000) are what the
  // test relies on to put the following turn past the 15000 budget. Each overflow triggers a
  // summary request before the real one.
  model_.add(answer({"Noted."}, {}, 12500));
  model_.add(answer({"The user shared a long note."}));  // the summary
  model_.add(answer({"Got it."}, {}, 12000));
  // The second summary request is refused with 400, so the following turn goes on without a
  // summary.
  model_.add({400, {}, {R"({"error":{"message":"summary refused"}})"}});  // the next summary
  model_.add(answer({"Again."}));

  chat_frames(first);
  EXPECT_EQ(text_of(chat_frames(second)), "Got it.");
  // Three requests: the first turn, the summary call, and the second turn with the summary in
  // place.
  const auto requests = model_.requests();
  ASSERT_EQ(requests.size(), 3u);

  // The turns that had to go were summarised by a call of their own, without tools.
  const auto summary_request = json::parse(requests[1].body);
  EXPECT_FALSE(summary_request.contains("tools"));
  const auto transcript = summary_request["messages"][1]["content"].get<std::string>();
  EXPECT_NE(transcript.find(first.substr(0, 1000)), std::string::npos);
  // Only the older turns are summarised; the newest user message is not part of the transcript.
  EXPECT_EQ(transcript.find("Second"), std::string::npos);

  // The request shrank: the summary stands for the first message; the system prompt and the
  // newest message are whole.
  const auto before = sent(0);
  const auto after = sent(2);
  EXPECT_LT(requests[2].body.size(), requests[0].body.size());
  EXPECT_EQ(requests[2].body.find("aaaaaaaaaa"), std::string::npos);
  // The system prompt is sent unchanged, the summary follows it, and the newest message is last
  // and whole.
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1]["content"].get<std::string>().find("The user shared a long note."),
            std::string::npos);
  EXPECT_EQ(after.back()["content"], second);

  // A summary that fails leaves the old turns out all the same, and says so.
  EXPECT_EQ(text_of(chat_frames(third)), "Again.");
  // Request 3 was the refused summary, so request 4 carries the third message and a note in place
  // of the summary, and none of the second message's text.
  const auto last = sent(4);
  EXPECT_EQ(last[0], before[0]);
  EXPECT_NE(last[1]["content"].get<std::string>().find(
                "earlier messages of this conversation were left out"),
            std::string::npos);
  EXPECT_EQ(last.back()["content"], third);
  EXPECT_EQ(model_.requests()[4].body.find("bbbbbbbbbb"), std::string::npos);
}

// A Chat Completions answer whose text is the code review, as the model writes it.
ScriptedReply review_answer(const std::string& text) {
  return answer({text}, {}, 300, 0, 80);
}

TEST_F(ModelAgentTest, CodeScanFindingsJoinTheVerdictAndBlockTheGate) {
  // The gate blocks findings at high or above and turns on the model-based code review beside the
  // dependency scan.
  ASSERT_EQ(backend()
                .put_json("/api/orchestrator/security-gate",
                          {{"enabled", true}, {"severity", "high"}, {"code_scan", true}})
                .result_int(),
            200);
  test::write_file(project_dir_ / "src/server.js",
                   "db.query('SELECT * FROM users WHERE id=' + id);\n");
  // A secrets file in the project, used to check it is kept out of the review request.
  test::write_file(project_dir_ / ".env", "STRIPE_KEY=sk_live_b7f0e2c9\n");
  model_.add(answer({"Scanning."}, {{"call_cve", "run_cve_scan", "{}"}}));
  // The review reply is a JSON findings list: one high finding with a line number and one low
  // finding without one.
  model_.add(review_answer(
      R"({"findings": [{"severity": "high", "category": "injection", "title": "SQL built from )"
      R"(input", "file": "src/server.js", "line": 1}, {"severity": "low", "category": "crypto", )"
      R"("title": "Weak id generator", "file": "src/server.js"}]})"));
  model_.add(answer({"Two code findings."},
                    {{"call_gate", "request_approval",
                      R"({"phase": "security", "summary": "Two code findings."})"}}));
  const auto frames = chat_frames("Run the security checks");

  const auto requests = model_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The review saw the code, not the secrets file, and was told it was left out.
  const auto review = json::parse(requests[1].body);
  EXPECT_FALSE(review.contains("tools"));
  const auto shown = review["messages"][1]["content"].get<std::string>();
  EXPECT_NE(shown.find("=== src/server.js ==="), std::string::npos);
  EXPECT_EQ(requests[1].body.find("sk_live_b7f0e2c9"), std::string::npos);

  // The gate card carries both detectors; the high finding blocks under the "high" floor.
  const auto interrupts = of(frames, "interrupt");
  ASSERT_EQ(interrupts.size(), 1u);
  const auto verdict = interrupts[0].data["verdict"];
  // The high code finding meets the "high" floor, so the verdict blocks even though the dependency
  // scan found nothing.
  EXPECT_TRUE(verdict["blocked"].get<bool>());
  EXPECT_EQ(verdict["code"]["findings"],
            json({{"total", 2}, {"critical", 0}, {"high", 1}, {"medium", 0}, {"low", 1}}));
  EXPECT_EQ(verdict["dependencies"]["findings"]["total"], 0);
  EXPECT_EQ(verdict["findings"]["total"], 2);
  ASSERT_EQ(verdict["items"].size(), 2u);
  EXPECT_EQ(verdict["items"][0]["detector"], "code");
  // A code finding's package field is file:line taken from the finding.
  EXPECT_EQ(verdict["items"][0]["package"], "src/server.js:1");
  EXPECT_EQ(verdict["items"][0]["severity"], "high");
  EXPECT_NE(verdict["notes"].dump().find(".env was not sent for review"), std::string::npos);
  // The model heard the merged verdict as the answer to its scan call.
  const auto told = sent(2);
  EXPECT_EQ(told.back()["tool_call_id"], "call_cve");
  EXPECT_EQ(json::parse(told.back()["content"].get<std::string>())["code"]["findings"]["high"], 1);
  // The review's cost is counted: three calls of 100, 300 and 100 prompt tokens.
  EXPECT_EQ(of(frames, "budget").back().data["input_tokens"], 500);
}

TEST_F(ModelAgentTest, AnUnreadableCodeReviewIsAnErrorNotAPass) {
  // The floor is critical, so only an error, not a finding, can block here.
  ASSERT_EQ(backend()
                .put_json("/api/orchestrator/security-gate",
                          {{"enabled", true}, {"severity", "critical"}, {"code_scan", true}})
                .result_int(),
            200);
  test::write_file(project_dir_ / "app.py", "eval(input())\n");
  model_.add(answer({"Scanning."}, {{"call_cve", "run_cve_scan", "{}"}}));
  // Plain prose instead of the expected JSON, which the backend must treat as unreadable.
  model_.add(review_answer("I reviewed the code and it looks fine."));
  model_.add(
      answer({"The review failed."}, {{"call_gate", "request_approval",
                                       R"({"phase": "security", "summary": "Review failed."})"}}));
  const auto frames = chat_frames("Run the security checks");

  std::string shown;
  for (const auto& result : of(frames, "tool_result")) shown += result.data["preview"].dump();
  EXPECT_NE(shown.find("could not be read"), std::string::npos) << shown;
  const auto told = sent(2).back();
  EXPECT_EQ(told["tool_call_id"], "call_cve");
  const auto verdict = of(frames, "interrupt").at(0).data["verdict"];
  // An unreadable review blocks the gate with a reason and adds no code section, instead of
  // counting as zero findings.
  EXPECT_TRUE(verdict["blocked"].get<bool>());
  EXPECT_FALSE(verdict.contains("code"));
  EXPECT_NE(verdict["reason"].get<std::string>().find("could not be read"), std::string::npos);
}

TEST_F(ModelAgentTest, ScriptedAnswersWhenTheEnvironmentSaysSo) {
  ::setenv("KESTROVA_AGENT_PROVIDER", "scripted", 1);
  restart();
  ::unsetenv("KESTROVA_AGENT_PROVIDER");
  const auto status = get_json("/api/agent/status/t1?project_id=" + slug_);
  EXPECT_EQ(status["provider"]["provider"], "scripted");
  chat_frames("/echo hi");
  // The scripted provider answers locally and never calls the model server.
  EXPECT_TRUE(model_.requests().empty());
}

// An answer as a Messages stream, opened by the summary the server wrote when it compacted.
ScriptedReply anthropic_answer(const std::string& text, const std::string& compaction = "") {
  // message_start reports 90 input tokens; message_delta ends the turn with end_turn and 5 output
  // tokens.
  ScriptedReply reply;
  reply.pieces.push_back(anthropic_event(
      "message_start",
      R"({"type":"message_start","message":{"usage":{"input_tokens":90,"output_tokens":1}}})"));
  int index = 0;
  // With compaction text, a compaction block takes index 0 and the text block moves to index 1, as
  // a server that compacted would send it.
  if (!compaction.empty()) {
    json start{{"type", "content_block_start"},
               {"index", index},
               {"content_block", {{"type", "compaction"}, {"content", nullptr}}}};
    json delta{{"type", "content_block_delta"},
               {"index", index},
               {"delta", {{"type", "compaction_delta"}, {"content", compaction}}}};
    reply.pieces.push_back(anthropic_event("content_block_start", start.dump()));
    reply.pieces.push_back(anthropic_event("content_block_delta", delta.dump()));
    reply.pieces.push_back(anthropic_event(
        "content_block_stop", json{{"type", "content_block_stop"}, {"index", index}}.dump()));
    ++index;
  }
  json start{{"type", "content_block_start"},
             {"index", index},
             {"content_block", {{"type", "text"}, {"text", ""}}}};
  json delta{{"type", "content_block_delta"},
             {"index", index},
             {"delta", {{"type", "text_delta"}, {"text", text}}}};
  reply.pieces.push_back(anthropic_event("content_block_start", start.dump()));
  reply.pieces.push_back(anthropic_event("content_block_delta", delta.dump()));
  reply.pieces.push_back(anthropic_event(
      "content_block_stop", json{{"type", "content_block_stop"}, {"index", index}}.dump()));
  reply.pieces.push_back(anthropic_event(
      "message_delta",
      R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":5}})"));
  reply.pieces.push_back(anthropic_event("message_stop", R"({"type":"message_stop"})"));
  return reply;
}

class AnthropicAgentTest : public AgentTest {
 protected:
  // Unlike the OpenAI fixture, the base URL has no /v1 suffix. The provider itself is chosen by
  // each test.
  void SetUp() override {
    ::unsetenv("KESTROVA_AGENT_PROVIDER");
    ::setenv("KESTROVA_ANTHROPIC_BASE_URL", model_.url().c_str(), 1);
    AgentTest::SetUp();
    const auto stored = backend().post_json("/api/orchestrator/secrets",
                                            {{"name", "ANTHROPIC_API_KEY"}, {"value", kKey}});
    ASSERT_LT(stored.result_int(), 300) << stored.body();
  }
  // KESTROVA_AGENT_PROVIDER was already unset in SetUp, so only the base URL needs clearing.
  void TearDown() override { ::unsetenv("KESTROVA_ANTHROPIC_BASE_URL"); }

  FakeModelServer model_;
};

TEST_F(AnthropicAgentTest, ServerCompactionIsAskedForAndItsSummaryReplacesTheHistory) {
  // Asks for server-side compaction once input passes 60000 tokens.
  const auto chosen = backend().post_json(
      "/api/agent/settings", {{"provider", "anthropic"}, {"compaction_trigger_tokens", 60000}});
  ASSERT_EQ(chosen.result_int(), 200) << chosen.body();
  const std::string first = "First " + std::string(20000, 'a');
  model_.add(anthropic_answer("Noted."));
  // The second reply opens with a compaction block, so from then on its summary stands in for the
  // turns before it.
  model_.add(anthropic_answer("Fine.", "The user sent a long first note."));
  model_.add(anthropic_answer("Done."));
  chat_frames(first);
  EXPECT_EQ(text_of(chat_frames("Second")), "Fine.");
  EXPECT_EQ(text_of(chat_frames("Third")), "Done.");

  const auto requests = model_.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto asked = json::parse(requests[0].body);
  // Compaction is requested through context_management with the configured trigger, and the
  // request head names the matching beta feature.
  EXPECT_EQ(asked["context_management"], json::parse(R"({"edits":[{"type":"compact_20260112",
                            "trigger":{"type":"input_tokens","value":60000}}]})"));
  EXPECT_NE(requests[0].head.find("anthropic-beta: compact-2026-01-12"), std::string::npos);

  // From the compaction on, the summary is sent back in place of what it stands for.
  const auto messages = json::parse(requests[2].body)["messages"];
  EXPECT_EQ(requests[2].body.find("aaaaaaaaaa"), std::string::npos);
  // Three messages remain, with no run of the first message's text. The assistant turn starts with
  // the compaction block, followed by its text, then the newest user message.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["role"], "user");
  EXPECT_EQ(messages[1]["content"][0],
            json({{"type", "compaction"}, {"content", "The user sent a long first note."}}));
  EXPECT_EQ(messages[1]["content"][1]["text"], "Fine.");
  EXPECT_EQ(messages[2]["content"][0]["text"], "Third");
  EXPECT_LT(requests[2].body.size(), requests[1].body.size());
}

TEST_F(AnthropicAgentTest, AModelThatRefusesCompactionIsTrimmedHereInstead) {
  // A 400 refusing context_management stands for a model without compaction.
  model_.add({400,
              {},
              {R"({"type":"error","error":{"type":"invalid_request_error","message":)"
               R"("context_management: compact_20260112 is not supported on this model"}})"}});
  model_.add(anthropic_answer("Hi."));
  model_.add(anthropic_answer("Again."));
  const auto first = chat_frames("Hello");
  EXPECT_EQ(text_of(first), "Hi.");
  // The refusal is not shown as an error; the same turn is retried and answered.
  EXPECT_TRUE(of(first, "error").empty());
  EXPECT_EQ(text_of(chat_frames("Once more")), "Again.");
  const auto requests = model_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(json::parse(requests[0].body).contains("context_management"));
  // Asked again without it, and not asked for it again for this model.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_FALSE(json::parse(requests[i].body).contains("context_management")) << i;
    EXPECT_EQ(requests[i].head.find("compact-2026-01-12"), std::string::npos) << i;
  }
}

}  // namespace
}  // namespace kestrova::agent_test
