// The agent answered by a model: a local OpenAI-compatible server plays the model, the backend
// runs its tools, interrupts and budget exactly as for the offline agent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "agent_test_support.hpp"
#include "fake_model_server.hpp"

namespace kestrova::agent_test {
namespace {

using test::FakeModelServer;
using test::ScriptedReply;
using test::wire::openai_chunk;

constexpr const char* kKey = "sk-agent-7d2e91c4b05a";

struct Call {
  std::string id;
  std::string name;
  std::string arguments;  // sent in two pieces
};

// One answer as a Chat Completions stream: the text in words, then the calls (their arguments
// in two pieces), then usage.
ScriptedReply answer(const std::vector<std::string>& words, const std::vector<Call>& calls = {},
                     int prompt_tokens = 100, int cached_tokens = 40, int completion_tokens = 20) {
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
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& call = calls[i];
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
    for (auto& piece : {first, rest}) {
      json delta = json::object();
      delta["tool_calls"] = json::array({piece});
      reply.pieces.push_back(chunk_of(delta));
    }
  }
  reply.pieces.push_back(chunk_of(json::object(), calls.empty() ? "stop" : "tool_calls"));
  json usage = json::object();
  usage["prompt_tokens"] = prompt_tokens;
  usage["completion_tokens"] = completion_tokens;
  usage["prompt_tokens_details"] = json::object();
  usage["prompt_tokens_details"]["cached_tokens"] = cached_tokens;
  json last = json::object();
  last["choices"] = json::array();
  last["usage"] = usage;
  reply.pieces.push_back(openai_chunk(last.dump()));
  reply.pieces.push_back(openai_chunk("[DONE]"));
  return reply;
}

class ModelAgentTest : public AgentTest {
 protected:
  void SetUp() override {
    ::unsetenv("KESTROVA_AGENT_PROVIDER");
    ::setenv("KESTROVA_OPENAI_BASE_URL", (model_.url() + "/v1").c_str(), 1);
    AgentTest::SetUp();
    const auto stored = backend().post_json("/api/orchestrator/secrets",
                                            {{"name", "OPENAI_API_KEY"}, {"value", kKey}});
    ASSERT_LT(stored.result_int(), 300) << stored.body();
    const auto chosen = backend().post_json("/api/agent/settings",
                                            {{"provider", "openai"}, {"model", "gpt-5.4-mini"}});
    ASSERT_EQ(chosen.result_int(), 200) << chosen.body();
  }

  void TearDown() override {
    ::unsetenv("KESTROVA_OPENAI_BASE_URL");
    ::unsetenv("KESTROVA_AGENT_PROVIDER");
  }

  // The messages the model was sent in its `n`th request.
  json sent(std::size_t n) {
    const auto requests = model_.requests();
    EXPECT_GT(requests.size(), n);
    if (requests.size() <= n) return json::array();
    return json::parse(requests[n].body)["messages"];
  }

  // Everything the client and the journal got, to look for the key in.
  std::string everything_shown(const std::string& streams) {
    std::string all = streams + history().dump() +
                      get_json("/api/agent/status/t1?project_id=" + slug_).dump();
    for (const auto& entry : fs::recursive_directory_iterator(data_.path() / "logs")) {
      if (entry.is_regular_file()) all += read_text(entry.path());
    }
    return all;
  }

  FakeModelServer model_;
};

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
  EXPECT_EQ(model_.requests().size(), 2u);  // nothing runs before the user decides

  // Usage as the model counted it, priced from the table: two calls of 100 prompt tokens (40
  // cached) and 20 completion tokens.
  const auto budget = of(frames, "budget").back().data;
  EXPECT_EQ(budget["input_tokens"], 200);
  EXPECT_EQ(budget["cache_read_tokens"], 80);
  EXPECT_EQ(budget["output_tokens"], 40);
  EXPECT_EQ(budget["last_turn_input_tokens"], 100);
  EXPECT_NEAR(budget["cost_usd"].get<double>(), 2 * (60 * 0.25 + 20 * 2 + 40 * 0.025) / 1e6, 1e-12);

  const auto status = get_json("/api/agent/status/t1?project_id=" + slug_);
  EXPECT_EQ(status["provider"], json({{"provider", "openai"}, {"model", "gpt-5.4-mini"}}));

  // The model heard the write's outcome as the answer to its call.
  const auto second = sent(1);
  EXPECT_EQ(second[0]["role"], "system");
  EXPECT_EQ(second[2]["tool_calls"][0]["id"], "call_w");
  EXPECT_EQ(second[3]["role"], "tool");
  EXPECT_EQ(second[3]["tool_call_id"], "call_w");
  EXPECT_EQ(second[3]["content"], "Created notes/hello.md (8 bytes)");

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

TEST_F(ModelAgentTest, BadToolCallsGoBackToTheModelAndTheTurnGoesOn) {
  const auto outside = project_dir_.parent_path() / "outside.txt";
  model_.add(answer({"Trying."},
                    {{"call_out", "write_file", R"({"path":"../outside.txt","content":"x"})"},
                     {"call_bad", "write_file", R"({"path": "a.txt", "content": )"},
                     {"call_what", "delete_everything", R"({})"},
                     {"call_args", "read_file", R"({"file":"a.txt"})"}}));
  model_.add(answer({"Sorry, ", "I will fix that."}));

  const auto frames = chat_frames("Do it");
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(project_dir_ / "a.txt"));
  EXPECT_EQ(text_of(frames), "Trying.Sorry, I will fix that.");
  EXPECT_EQ(frames.back().event, "done");
  EXPECT_TRUE(of(frames, "error").empty());

  const auto second = sent(1);
  ASSERT_EQ(second.size(), 7u);  // system, user, assistant, four tool results
  const auto result_of = [&](const std::string& id) {
    for (const auto& message : second) {
      if (message.value("tool_call_id", "") == id) return message["content"].get<std::string>();
    }
    return std::string("(none)");
  };
  EXPECT_EQ(result_of("call_out").rfind("Error: ", 0), 0u) << result_of("call_out");
  EXPECT_NE(result_of("call_bad").find("not a JSON object"), std::string::npos);
  EXPECT_NE(result_of("call_what").find("Unknown tool \"delete_everything\""), std::string::npos);
  EXPECT_NE(result_of("call_args").find("read_file needs \"path\""), std::string::npos);
  // What went back for the garbled call is valid JSON, so a strict server reads the request.
  EXPECT_EQ(second[2]["tool_calls"][1]["function"]["arguments"], "{}");
}

TEST_F(ModelAgentTest, ModelFailureIsShownAndTheThreadStaysWhole) {
  model_.add({401, {}, {R"({"error":{"message":"Incorrect API key provided"}})"}});
  model_.add(answer({"Hello ", "again."}));
  const auto failed = chat_frames("Hi");
  const auto errors = of(failed, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].data["message"],
            "The OpenAI-compatible API key was refused (401). Paste a valid key in Settings → "
            "Models.");
  EXPECT_EQ(failed.back().event, "done");

  // The next message is heard after the first, which never got an answer.
  const auto frames = chat_frames("Are you there?");
  EXPECT_EQ(text_of(frames), "Hello again.");
  const auto second = sent(1);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1]["content"], "Hi");
  EXPECT_EQ(second[2]["content"], "Are you there?");
}

TEST_F(ModelAgentTest, ScriptedAnswersWhenTheEnvironmentSaysSo) {
  ::setenv("KESTROVA_AGENT_PROVIDER", "scripted", 1);
  restart();
  ::unsetenv("KESTROVA_AGENT_PROVIDER");
  const auto status = get_json("/api/agent/status/t1?project_id=" + slug_);
  EXPECT_EQ(status["provider"]["provider"], "scripted");
  chat_frames("/echo hi");
  EXPECT_TRUE(model_.requests().empty());
}

}  // namespace
}  // namespace kestrova::agent_test
