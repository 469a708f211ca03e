#include "agent/providers/model_client.hpp"

#include <thread>
#include <variant>

#include "agent/providers/anthropic_stream.hpp"
#include "agent/providers/failure_text.hpp"
#include "agent/providers/openai_stream.hpp"

namespace kestrova::agent::providers {
namespace {

// The parsers hand `this` to their framer: built in place, never moved.
using Parser = std::variant<std::monostate, AnthropicStreamParser, OpenAiStreamParser>;

bool worth_retrying(long status) {
  return status == 429 || status >= 500;
}

// Sleeps `wait`, or less when the run is stopped; false then.
bool wait_or_stop(std::chrono::milliseconds wait, const std::function<bool()>& stopped) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < end) {
    if (stopped()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(20), std::chrono::duration_cast<std::chrono::milliseconds>(
                                           end - std::chrono::steady_clock::now())));
  }
  return !stopped();
}

}  // namespace

Result<ModelReply, ModelFailure> ask_model(const Endpoint& endpoint, const ModelRequest& request,
                                           const ReplyListener& listener,
                                           const std::function<bool()>& stopped,
                                           const ClientOptions& options) {
  const auto http = wire_request(endpoint, request);
  auto backoff = options.first_backoff;
  for (int attempt = 1;; ++attempt) {
    bool started = false;
    Parser parser;
    if (endpoint.protocol == Protocol::anthropic) {
      parser.emplace<AnthropicStreamParser>(listener);
    } else {
      parser.emplace<OpenAiStreamParser>(listener);
    }
    const auto feed = [&](std::string_view bytes) {
      started = true;
      std::visit(
          [bytes](auto& p) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(p)>, std::monostate>) p.feed(bytes);
          },
          parser);
      return true;
    };
    auto answer = post_stream(http, feed, stopped, options.limits);
    const bool last = attempt >= options.attempts;
    if (!answer) {
      const auto& error = answer.error();
      if (error.kind == TransportFailure::cancelled) return ModelFailure{true, ""};
      // Once text has been shown a retry would show it twice: only a failure before the first
      // byte of the answer is tried again.
      const bool retry =
          !started && !last &&
          (error.kind == TransportFailure::connect || error.kind == TransportFailure::network);
      if (retry && wait_or_stop(backoff, stopped)) {
        backoff *= 2;
        continue;
      }
      if (stopped()) return ModelFailure{true, ""};
      return ModelFailure{false, transport_failure(endpoint, error, options.limits.silence)};
    }
    const auto& got = answer.value();
    if (got.status < 200 || got.status >= 300) {
      const auto wait = got.retry_after.value_or(backoff);
      if (!last && worth_retrying(got.status) && wait <= options.longest_wait) {
        if (!wait_or_stop(wait, stopped)) return ModelFailure{true, ""};
        backoff *= 2;
        continue;
      }
      return ModelFailure{false, status_failure(endpoint, got.status, got.error_body)};
    }
    return std::visit(
        [&](auto& p) -> Result<ModelReply, ModelFailure> {
          if constexpr (std::is_same_v<std::decay_t<decltype(p)>, std::monostate>) {
            return ModelFailure{false, "no parser"};
          } else {
            const auto end = p.end();
            if (end != StreamEnd::complete) {
              return ModelFailure{false, stream_failure(endpoint, end, p.problem())};
            }
            auto reply = p.reply();
            for (auto& call : reply.tool_calls) {
              if (call.arguments.empty()) call.arguments = "{}";
            }
            return reply;
          }
        },
        parser);
  }
}

}  // namespace kestrova::agent::providers
