// The stream parsers of the model APIs, fed the documented event shapes cut at every byte.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/providers/anthropic_stream.hpp"
#include "agent/providers/openai_stream.hpp"
#include "agent/providers/sse_framer.hpp"

namespace kestrova::agent::providers {
namespace {

using nlohmann::json;

std::string event(const std::string& type, const std::string& data) {
  return "event: " + type + "\ndata: " + data + "\n\n";
}

std::string chunk(const std::string& data) { return "data: " + data + "\n\n"; }

// A text answer followed by two tool calls, one with streamed input and one without, with the
// prompt-cache counts and a keep-alive ping in between.
const std::string kAnthropicAnswer =
    event("message_start",
          R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"claude-sonnet-4-6","stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":120,"cache_creation_input_tokens":2000,"cache_read_input_tokens":3000,"output_tokens":1}}})") +
    event("content_block_start",
          R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})") +
    event("ping", R"({"type": "ping"})") +
    event("content_block_delta",
          R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Héllo, "}})") +
    event("content_block_delta",
          R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"world."}})") +
    event("content_block_stop", R"({"type":"content_block_stop","index":0})") +
    event("content_block_start",
          R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_1","name":"read_file","input":{}}})") +
    event("content_block_delta",
          R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":""}})") +
    event("content_block_delta",
          R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"path\": \"READ"}})") +
    event("content_block_delta",
          R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"ME.md\"}"}})") +
    event("content_block_stop", R"({"type":"content_block_stop","index":1})") +
    event("content_block_start",
          R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_2","name":"list_files","input":{}}})") +
    event("content_block_stop", R"({"type":"content_block_stop","index":2})") +
    event("message_delta",
          R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":89}})") +
    event("message_stop", R"({"type":"message_stop"})");

// The same answer in Chat Completions chunks: the two calls' argument pieces interleave.
const std::string kOpenAiAnswer =
    chunk(R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"gpt-5.5","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null}]})") +
    chunk(R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"gpt-5.5","choices":[{"index":0,"delta":{"content":"Héllo, "},"finish_reason":null}]})") +
    chunk(R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"gpt-5.5","choices":[{"index":0,"delta":{"content":"world."},"finish_reason":null}]})") +
    chunk(R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"read_file","arguments":""}}]},"finish_reason":null}]})") +
    chunk(R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"id":"call_b","type":"function","function":{"name":"write_file","arguments":"{\"path\":"}}]},"finish_reason":null}]})") +
    chunk(R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"path\": \"READ"}}]},"finish_reason":null}]})") +
    chunk(R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"function":{"arguments":"\"a.txt\",\"content\":\"hi\"}"}}]},"finish_reason":null}]})") +
    chunk(R"({"id":"c1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"ME.md\"}"}}]},"finish_reason":null}]})") +
    chunk(R"({"id":"c1","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})") +
    chunk(R"({"id":"c1","choices":[],"usage":{"prompt_tokens":500,"completion_tokens":42,"total_tokens":542,"prompt_tokens_details":{"cached_tokens":300}}})") +
    chunk("[DONE]");

std::string with_crlf(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

template <class Parser>
struct Parsed {
  StreamEnd end;
  ModelReply reply;
  std::string streamed;
  std::string problem;
};

// `body` fed in pieces cut at `cuts`.
template <class Parser>
Parsed<Parser> parse(const std::string& body, const std::vector<std::size_t>& cuts) {
  std::string streamed;
  Parser parser(ReplyListener{[&streamed](std::string_view text) { streamed += text; }});
  std::size_t at = 0;
  for (const auto cut : cuts) {
    parser.feed(std::string_view(body).substr(at, cut - at));
    at = cut;
  }
  parser.feed(std::string_view(body).substr(at));
  return {parser.end(), parser.reply(), streamed, parser.problem()};
}

void expect_anthropic_answer(const Parsed<AnthropicStreamParser>& parsed, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(parsed.end, StreamEnd::complete) << parsed.problem;
  EXPECT_EQ(parsed.reply.text, "Héllo, world.");
  EXPECT_EQ(parsed.streamed, "Héllo, world.");
  ASSERT_EQ(parsed.reply.tool_calls.size(), 2u);
  EXPECT_EQ(parsed.reply.tool_calls[0].id, "toolu_1");
  EXPECT_EQ(parsed.reply.tool_calls[0].name, "read_file");
  EXPECT_EQ(json::parse(parsed.reply.tool_calls[0].arguments), json({{"path", "README.md"}}));
  EXPECT_EQ(parsed.reply.tool_calls[1].name, "list_files");
  EXPECT_EQ(parsed.reply.tool_calls[1].arguments, "{}");
  EXPECT_EQ(parsed.reply.stop_reason, "tool_use");
  EXPECT_EQ(parsed.reply.usage.input_tokens, 120);
  EXPECT_EQ(parsed.reply.usage.cache_write_tokens, 2000);
  EXPECT_EQ(parsed.reply.usage.cache_read_tokens, 3000);
  EXPECT_EQ(parsed.reply.usage.output_tokens, 89);
}

void expect_openai_answer(const Parsed<OpenAiStreamParser>& parsed, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(parsed.end, StreamEnd::complete) << parsed.problem;
  EXPECT_EQ(parsed.reply.text, "Héllo, world.");
  EXPECT_EQ(parsed.streamed, "Héllo, world.");
  ASSERT_EQ(parsed.reply.tool_calls.size(), 2u);
  EXPECT_EQ(parsed.reply.tool_calls[0].id, "call_a");
  EXPECT_EQ(json::parse(parsed.reply.tool_calls[0].arguments), json({{"path", "README.md"}}));
  EXPECT_EQ(parsed.reply.tool_calls[1].id, "call_b");
  EXPECT_EQ(parsed.reply.tool_calls[1].name, "write_file");
  EXPECT_EQ(json::parse(parsed.reply.tool_calls[1].arguments),
            json({{"path", "a.txt"}, {"content", "hi"}}));
  EXPECT_EQ(parsed.reply.stop_reason, "tool_calls");
  EXPECT_EQ(parsed.reply.usage.input_tokens, 200);  // the cached 300 are counted apart
  EXPECT_EQ(parsed.reply.usage.cache_read_tokens, 300);
  EXPECT_EQ(parsed.reply.usage.output_tokens, 42);
}

TEST(ModelStreams, AnthropicAnswerIsTheSameWhereverTheBodyIsCut) {
  for (const auto& body : {kAnthropicAnswer, with_crlf(kAnthropicAnswer)}) {
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
      expect_anthropic_answer(parse<AnthropicStreamParser>(body, {cut}),
                              "cut at " + std::to_string(cut));
      if (HasFailure()) return;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < body.size(); ++i) every_byte.push_back(i);
    expect_anthropic_answer(parse<AnthropicStreamParser>(body, every_byte), "byte by byte");
  }
}

TEST(ModelStreams, OpenAiAnswerIsTheSameWhereverTheBodyIsCut) {
  for (const auto& body : {kOpenAiAnswer, with_crlf(kOpenAiAnswer)}) {
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
      expect_openai_answer(parse<OpenAiStreamParser>(body, {cut}),
                           "cut at " + std::to_string(cut));
      if (HasFailure()) return;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < body.size(); ++i) every_byte.push_back(i);
    expect_openai_answer(parse<OpenAiStreamParser>(body, every_byte), "byte by byte");
  }
}

TEST(ModelStreams, AnthropicStreamsThatDoNotEndWell) {
  const auto half = kAnthropicAnswer.substr(0, kAnthropicAnswer.find("toolu_2"));
  const struct {
    const char* name;
    std::string body;
    StreamEnd end;
    std::string problem;
  } cases[] = {
      {"cut mid-event", half, StreamEnd::cut, ""},
      {"cut between events, before message_stop",
       kAnthropicAnswer.substr(0, kAnthropicAnswer.find("event: message_stop")), StreamEnd::cut,
       ""},
      {"error event", half.substr(0, half.rfind("event:")) +
                          event("error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
       StreamEnd::refused, "overloaded_error: Overloaded"},
      {"data that is not JSON", event("message_start", "{not json"), StreamEnd::malformed,
       "an event that is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse<AnthropicStreamParser>(c.body, {});
    EXPECT_EQ(parsed.end, c.end);
    EXPECT_EQ(parsed.problem, c.problem);
  }
}

TEST(ModelStreams, OpenAiStreamsThatDoNotEndWell) {
  const auto before_finish = kOpenAiAnswer.substr(0, kOpenAiAnswer.find("\"finish_reason\":\"tool_calls\""));
  const struct {
    const char* name;
    std::string body;
    StreamEnd end;
  } cases[] = {
      {"cut mid-chunk", before_finish, StreamEnd::cut},
      {"ended before any finish reason", kOpenAiAnswer.substr(0, kOpenAiAnswer.find("data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{},")), StreamEnd::cut},
      // Some compatible servers send no "[DONE]": a finished answer that ends cleanly is whole.
      {"finished without [DONE]", kOpenAiAnswer.substr(0, kOpenAiAnswer.find("data: [DONE]")),
       StreamEnd::complete},
      {"error chunk", chunk(R"({"error":{"message":"The server had an error","type":"server_error"}})"),
       StreamEnd::refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse<OpenAiStreamParser>(c.body, {}).end, c.end);
  }
}

TEST(ModelStreams, FramerReadsTheEventStreamRules) {
  std::vector<std::pair<std::string, std::string>> events;
  SseFramer framer([&](std::string_view name, std::string_view data) {
    events.emplace_back(name, data);
  });
  framer.feed(": keep-alive comment\n\n");                // a comment alone is no event
  framer.feed("event: a\ndata: one\ndata:two\n\n");       // data lines join with a line feed
  framer.feed("event: lonely\n\n");                       // no data, no event
  framer.feed("data: plain\rid: 7\rretry: 10\r\r");       // CR alone ends lines too
  framer.feed("data\n\n");                                // a field without a colon
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], std::make_pair(std::string("a"), std::string("one\ntwo")));
  EXPECT_EQ(events[1], std::make_pair(std::string("message"), std::string("plain")));
  EXPECT_EQ(events[2], std::make_pair(std::string("message"), std::string("")));
  EXPECT_FALSE(framer.mid_event());
  framer.feed("data: half");
  EXPECT_TRUE(framer.mid_event());
}

}  // namespace
}  // namespace kestrova::agent::providers
