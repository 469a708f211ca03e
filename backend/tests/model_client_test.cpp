// Asking a model over HTTP: the requests each protocol writes, the refusals and broken streams
// a user is told about, retries, and Stop, against a model server started by the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "agent/providers/model_client.hpp"
#include "fake_model_server.hpp"
#include "logging/log.hpp"

namespace kestrova::agent::providers {
namespace {

using nlohmann::json;
using test::FakeModelServer;
using test::ScriptedReply;
using test::wire::anthropic_event;
using test::wire::openai_chunk;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "sk-test-4f1c9a7e2b8d6c3a";

const std::vector<std::string> kAnthropicHello = {
    anthropic_event("message_start",
                    R"({"type":"message_start","message":{"usage":{"input_tokens":10,"output_tokens":1}}})"),
    anthropic_event("content_block_start",
                    R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"),
    anthropic_event("content_block_delta",
                    R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello"}})"),
    anthropic_event("content_block_stop", R"({"type":"content_block_stop","index":0})"),
    anthropic_event("message_delta",
                    R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":3}})"),
    anthropic_event("message_stop", R"({"type":"message_stop"})"),
};

const std::vector<std::string> kOpenAiHello = {
    openai_chunk(R"({"choices":[{"index":0,"delta":{"role":"assistant","content":"Hel"}}]})"),
    openai_chunk(R"({"choices":[{"index":0,"delta":{"content":"lo"}}]})"),
    openai_chunk(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"),
    openai_chunk(R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":3}})"),
    openai_chunk("[DONE]"),
};

Endpoint endpoint_at(const FakeModelServer& server, Protocol protocol) {
  Endpoint endpoint;
  endpoint.protocol = protocol;
  endpoint.key = kKey;
  switch (protocol) {
    case Protocol::anthropic:
      endpoint.provider = "anthropic";
      endpoint.base_url = server.url();
      endpoint.model = "claude-sonnet-4-6";
      break;
    case Protocol::openai:
      endpoint.provider = "openai";
      endpoint.base_url = server.url() + "/v1";
      endpoint.model = "gpt-5.5";
      break;
    case Protocol::azure:
      endpoint.provider = "azure-openai";
      endpoint.base_url = server.url() + "/";
      endpoint.model = "team gpt";
      endpoint.api_version = "2024-10-21";
      break;
  }
  return endpoint;
}

ModelRequest hello_request() {
  ModelRequest request;
  request.system = "Be brief.";
  request.conversation = json::array({{{"role", "user"}, {"text", "Hi"}}});
  request.tools = json::array(
      {{{"name", "list_files"},
        {"description", "List files."},
        {"parameters", {{"type", "object"}, {"properties", json::object()}}}}});
  return request;
}

ClientOptions quick() {
  ClientOptions options;
  options.first_backoff = std::chrono::milliseconds(10);
  options.limits.connect = std::chrono::milliseconds(2000);
  options.limits.silence = std::chrono::milliseconds(2000);
  return options;
}

struct Asked {
  Result<ModelReply, ModelFailure> result;
  std::string streamed;
};

Asked ask(const Endpoint& endpoint, const ClientOptions& options = quick(),
          const std::function<bool()>& stopped = [] { return false; }) {
  std::string streamed;
  ReplyListener listener{[&streamed](std::string_view text) { streamed += text; }};
  auto result = ask_model(endpoint, hello_request(), listener, stopped, options);
  return {std::move(result), streamed};
}

// Every line the backend logs while it lives.
class LogLines {
 public:
  LogLines()
      : tap_(logging::add_tap([this](std::string_view line) {
          std::lock_guard lock(mutex_);
          lines_.emplace_back(line);
        })) {}
  std::string all() {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    return text;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  logging::TapHandle tap_;
};

TEST(ModelClient, EachProtocolWritesItsRequestAndReadsItsAnswer) {
  FakeModelServer server;
  server.add({200, {}, kAnthropicHello});
  server.add({200, {}, kOpenAiHello});
  server.add({200, {}, kOpenAiHello});
  const auto anthropic = ask(endpoint_at(server, Protocol::anthropic));
  const auto openai = ask(endpoint_at(server, Protocol::openai));
  const auto azure = ask(endpoint_at(server, Protocol::azure));
  for (const auto* asked : {&anthropic, &openai, &azure}) {
    ASSERT_TRUE(asked->result) << asked->result.error().message;
    EXPECT_EQ(asked->result->text, "Hello");
    EXPECT_EQ(asked->streamed, "Hello");
    EXPECT_EQ(asked->result->usage.output_tokens, 3);
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);

  const auto& to_anthropic = requests[0];
  EXPECT_EQ(to_anthropic.head.substr(0, to_anthropic.head.find('\r')), "POST /v1/messages HTTP/1.1");
  EXPECT_NE(to_anthropic.head.find(std::string("x-api-key: ") + kKey), std::string::npos);
  EXPECT_NE(to_anthropic.head.find("anthropic-version: 2023-06-01"), std::string::npos);
  const auto anthropic_body = json::parse(to_anthropic.body);
  EXPECT_EQ(anthropic_body["stream"], true);
  EXPECT_EQ(anthropic_body["model"], "claude-sonnet-4-6");
  EXPECT_EQ(anthropic_body["system"][0]["text"], "Be brief.");
  EXPECT_EQ(anthropic_body["system"][0]["cache_control"]["type"], "ephemeral");
  EXPECT_EQ(anthropic_body["messages"][0]["content"][0]["text"], "Hi");
  EXPECT_EQ(anthropic_body["tools"][0]["input_schema"]["type"], "object");

  const auto& to_openai = requests[1];
  EXPECT_EQ(to_openai.head.substr(0, to_openai.head.find('\r')),
            "POST /v1/chat/completions HTTP/1.1");
  EXPECT_NE(to_openai.head.find(std::string("Authorization: Bearer ") + kKey), std::string::npos);
  const auto openai_body = json::parse(to_openai.body);
  EXPECT_EQ(openai_body["stream_options"]["include_usage"], true);
  EXPECT_EQ(openai_body["messages"][0], json({{"role", "system"}, {"content", "Be brief."}}));
  EXPECT_EQ(openai_body["tools"][0]["function"]["name"], "list_files");

  const auto& to_azure = requests[2];
  EXPECT_EQ(to_azure.head.substr(0, to_azure.head.find('\r')),
            "POST /openai/deployments/team%20gpt/chat/completions?api-version=2024-10-21 HTTP/1.1");
  EXPECT_NE(to_azure.head.find(std::string("api-key: ") + kKey), std::string::npos);
  EXPECT_EQ(to_azure.head.find("Authorization"), std::string::npos);
  EXPECT_FALSE(json::parse(to_azure.body).contains("model"));
}

TEST(ModelClient, LocalServerWithoutKeyGetsNoAuthorization) {
  FakeModelServer server;
  server.add({200, {}, kOpenAiHello});
  auto endpoint = endpoint_at(server, Protocol::openai);
  endpoint.key.clear();
  ASSERT_TRUE(ask(endpoint).result);
  EXPECT_EQ(server.requests().at(0).head.find("Authorization"), std::string::npos);
}

TEST(ModelClient, RefusalsSayWhatToDo) {
  const std::string quoted_key = std::string(R"({"error":{"message":"Incorrect API key provided: )") +
                                 kKey + R"(.","type":"invalid_request_error"}})";
  const struct {
    const char* name;
    Protocol protocol;
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {"401", Protocol::anthropic, 401,
       R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
       "The Anthropic API key was refused (401). Paste a valid key in Settings → Models."},
      {"401 quoting the key", Protocol::openai, 401, quoted_key,
       "The OpenAI-compatible API key was refused (401). Paste a valid key in Settings → Models."},
      {"404 model", Protocol::anthropic, 404,
       R"({"type":"error","error":{"type":"not_found_error","message":"model: claude-sonnet-4-6"}})",
       "The model \"claude-sonnet-4-6\" is unknown to Anthropic (404). Choose another model in "
       "Settings → Models."},
      {"404 deployment", Protocol::azure, 404, R"({"error":{"code":"DeploymentNotFound"}})",
       "The Azure OpenAI deployment \"team gpt\" was not found (404). Check the deployment name "
       "and the endpoint in Settings → Models."},
      {"400 context", Protocol::openai, 400,
       R"({"error":{"message":"This model's maximum context length is 128000 tokens.","code":"context_length_exceeded"}})",
       "The conversation no longer fits the model's context window (400). Reset the "
       "conversation, or choose a model with a larger context in Settings → Models."},
      {"400 other, key scrubbed", Protocol::openai, 400,
       std::string(R"({"error":{"message":"Bad field near )") + kKey + R"("}})",
       "The OpenAI-compatible API refused the request (400). The server said: \"Bad field near "
       "[redacted]\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelServer server;
    server.add({c.status, {}, {c.body}});
    const auto asked = ask(endpoint_at(server, c.protocol));
    ASSERT_FALSE(asked.result);
    EXPECT_EQ(asked.result.error().message, c.message);
    EXPECT_FALSE(asked.result.error().stopped);
    EXPECT_EQ(server.requests().size(), 1u);  // a refusal is not tried again
  }
}

TEST(ModelClient, RateLimitIsRetriedAfterTheWaitTheServerAsks) {
  FakeModelServer server;
  server.add({429, {"retry-after: 1"}, {R"({"error":{"message":"Rate limit reached"}})"}});
  server.add({200, {}, kOpenAiHello});
  const auto start = Clock::now();
  const auto asked = ask(endpoint_at(server, Protocol::openai));
  ASSERT_TRUE(asked.result) << asked.result.error().message;
  EXPECT_EQ(asked.streamed, "Hello");
  EXPECT_EQ(server.requests().size(), 2u);
  // retry-after is a promise of the server's: asking sooner is pointless.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950));
}

TEST(ModelClient, ServerErrorsAreRetriedThenReported) {
  FakeModelServer server;
  for (int i = 0; i < 4; ++i) server.add({503, {}, {R"({"error":{"message":"overloaded"}})"}});
  const auto asked = ask(endpoint_at(server, Protocol::anthropic));
  ASSERT_FALSE(asked.result);
  EXPECT_EQ(asked.result.error().message,
            "The Anthropic API is unavailable (503). Try again in a few minutes. The server said: "
            "\"overloaded\"");
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST(ModelClient, BrokenStreamsAreReportedNotRetried) {
  auto cut = kAnthropicHello;
  cut.resize(3);
  cut[2] = cut[2].substr(0, cut[2].size() / 2);  // the connection closes mid-event
  const struct {
    const char* name;
    ScriptedReply reply;
    std::string message;
    std::string streamed;
  } cases[] = {
      {"cut mid-event", {200, {}, cut},
       "The Anthropic API's answer was cut off before its end; it was dropped. Try again.", ""},
      {"error event after text",
       {200, {}, {kAnthropicHello[0], kAnthropicHello[1], kAnthropicHello[2],
                  anthropic_event("error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")}},
       "The Anthropic API stopped with an error: overloaded_error: Overloaded. Try again in a "
       "moment.",
       "Hello"},
      {"stall after the headers", {200, {}, {}, std::chrono::milliseconds(0), true},
       "The Anthropic API stopped answering: nothing came for 1 s. Try again in a moment.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelServer server;
    server.add(c.reply);
    auto options = quick();
    options.limits.silence = std::chrono::milliseconds(400);
    const auto asked = ask(endpoint_at(server, Protocol::anthropic), options);
    ASSERT_FALSE(asked.result);
    EXPECT_EQ(asked.result.error().message, c.message);
    EXPECT_EQ(asked.streamed, c.streamed);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(ModelClient, UnreachableServerIsRetriedThenReported) {
  std::uint16_t closed_port = 0;
  {
    FakeModelServer gone;
    closed_port = gone.port();
  }
  Endpoint endpoint;
  endpoint.protocol = Protocol::openai;
  endpoint.provider = "openai";
  endpoint.base_url = "http://127.0.0.1:" + std::to_string(closed_port) + "/v1";
  endpoint.model = "local";
  const auto asked = ask(endpoint);
  ASSERT_FALSE(asked.result);
  EXPECT_EQ(asked.result.error().message.rfind("Cannot reach the OpenAI-compatible API (", 0), 0u)
      << asked.result.error().message;
}

TEST(ModelClient, StopLetsGoOfAQuietStreamAtOnce) {
  FakeModelServer server;
  server.add({200, {}, {kAnthropicHello[0], kAnthropicHello[1], kAnthropicHello[2]},
              std::chrono::milliseconds(0), true});
  std::atomic<bool> stop{false};
  std::atomic<long long> stopped_at{0};
  auto options = quick();
  options.limits.silence = std::chrono::seconds(30);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopped_at = Clock::now().time_since_epoch().count();
    stop = true;
  });
  const auto asked = ask(endpoint_at(server, Protocol::anthropic), options, [&] { return stop.load(); });
  const auto returned = Clock::now().time_since_epoch().count();
  stopper.join();
  ASSERT_FALSE(asked.result);
  EXPECT_TRUE(asked.result.error().stopped);
  EXPECT_EQ(asked.streamed, "Hello");
  // The transfer is polled every few milliseconds, not at the next byte (none would come).
  EXPECT_LT(std::chrono::nanoseconds(returned - stopped_at.load()), std::chrono::milliseconds(100));
}

TEST(ModelClient, KeyIsNeverInALogLineOrAnErrorText) {
  LogLines log;
  FakeModelServer server;
  server.add({401, {}, {std::string(R"({"error":{"message":"bad key )") + kKey + "\"}}"}});
  server.add({500, {}, {std::string(R"({"error":{"message":"echo )") + kKey + "\"}}"}});
  server.add({200, {}, {openai_chunk(std::string(R"({"error":{"message":"key )") + kKey + "\"}}")}});
  auto options = quick();
  options.attempts = 1;
  std::string texts;
  for (int i = 0; i < 3; ++i) {
    const auto asked = ask(endpoint_at(server, Protocol::openai), options);
    ASSERT_FALSE(asked.result);
    texts += asked.result.error().message + "\n";
  }
  EXPECT_EQ(texts.find(kKey), std::string::npos) << texts;
  EXPECT_EQ(texts.find("4f1c9a7e"), std::string::npos) << texts;
  EXPECT_EQ(log.all().find(kKey), std::string::npos);
}

}  // namespace
}  // namespace kestrova::agent::providers
