// Throughput of the model APIs' stream parsers: a 5,000-event answer of each protocol, fed in
// the 1-4 KiB pieces a network delivers. Prints one JSON object of MiB/s figures.

#include <chrono>
#include <cstdio>
#include <string>

#include "agent/providers/anthropic_stream.hpp"
#include "agent/providers/openai_stream.hpp"

namespace {

using namespace kestrova::agent::providers;

constexpr int kEvents = 5000;

std::string anthropic_stream() {
  std::string body =
      "event: message_start\ndata: "
      "{\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":10,\"output_tokens\":1}"
      "}}\n\n"
      "event: content_block_start\ndata: "
      "{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":"
      "\"\"}}\n\n";
  for (int i = 0; i < kEvents - 4; ++i) {
    body +=
        "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
        "\"delta\":{\"type\":\"text_delta\",\"text\":\"word" +
        std::to_string(i) + " \"}}\n\n";
  }
  body +=
      "event: message_delta\ndata: "
      "{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_"
      "tokens\":5000}}\n\n"
      "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
  return body;
}

std::string openai_stream() {
  std::string body;
  for (int i = 0; i < kEvents - 2; ++i) {
    body +=
        "data: {\"id\":\"c\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
        "\"delta\":{\"content\":\"word" +
        std::to_string(i) + " \"},\"finish_reason\":null}]}\n\n";
  }
  body +=
      "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
      "data: [DONE]\n\n";
  return body;
}

template <class Parser>
double mib_per_second(const std::string& body) {
  constexpr int kRounds = 20;
  std::size_t streamed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    Parser parser(ReplyListener{[&streamed](std::string_view text) { streamed += text.size(); }});
    std::size_t at = 0, piece = 1024;
    while (at < body.size()) {
      parser.feed(std::string_view(body).substr(at, piece));
      at += piece;
      piece = piece == 4096 ? 1024 : piece * 2;
    }
    if (parser.end() != StreamEnd::complete) return -1;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(body.size()) * kRounds / took.count() / (1024.0 * 1024.0);
}

}  // namespace

int main() {
  const auto anthropic = anthropic_stream();
  const auto openai = openai_stream();
  std::printf(
      "{\"events\":%d,\"anthropic_bytes\":%zu,\"anthropic_mib_s\":%.1f,"
      "\"openai_bytes\":%zu,\"openai_mib_s\":%.1f}\n",
      kEvents, anthropic.size(), mib_per_second<AnthropicStreamParser>(anthropic), openai.size(),
      mib_per_second<OpenAiStreamParser>(openai));
}
