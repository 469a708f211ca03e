#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agent/providers/model_reply.hpp"
#include "agent/providers/sse_framer.hpp"

// The streamed answer of the OpenAI Chat Completions API (and of Azure OpenAI and the servers
// that speak it): chunks whose first choice carries a text delta or pieces of tool calls keyed
// by their index, a finish reason, usage in a last chunk without choices, then "[DONE]".
namespace kestrova::agent::providers {

class OpenAiStreamParser {
 public:
  explicit OpenAiStreamParser(ReplyListener listener);
  OpenAiStreamParser(const OpenAiStreamParser&) = delete;
  OpenAiStreamParser& operator=(const OpenAiStreamParser&) = delete;

  void feed(std::string_view bytes);
  StreamEnd end() const;
  const ModelReply& reply() const { return reply_; }
  const std::string& problem() const { return problem_; }

 private:
  void on_event(std::string_view data);
  void fail(StreamEnd kind, std::string problem);

  ReplyListener listener_;
  SseFramer framer_;
  ModelReply reply_;
  std::map<long long, std::size_t> tools_;  // tool call index -> tool call
  bool done_ = false;
  std::optional<StreamEnd> failure_;
  std::string problem_;
};

}  // namespace kestrova::agent::providers
