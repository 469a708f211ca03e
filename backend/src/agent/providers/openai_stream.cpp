#include "agent/providers/openai_stream.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "util/json.hpp"

namespace kestrova::agent::providers {
namespace {

using nlohmann::json;

std::int64_t count_field(const json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

}  // namespace

OpenAiStreamParser::OpenAiStreamParser(ReplyListener listener)
    : listener_(std::move(listener)),
      framer_([this](std::string_view, std::string_view data) { on_event(data); }) {}

void OpenAiStreamParser::feed(std::string_view bytes) {
  if (failure_) return;
  if (!framer_.feed(bytes)) fail(StreamEnd::malformed, "an event too large to read");
}

StreamEnd OpenAiStreamParser::end() const {
  if (failure_) return *failure_;
  // Some compatible servers end without "[DONE]": a finished answer followed by a clean end of
  // the body is whole too.
  if (done_ || (!reply_.stop_reason.empty() && !framer_.mid_event())) return StreamEnd::complete;
  return StreamEnd::cut;
}

void OpenAiStreamParser::fail(StreamEnd kind, std::string problem) {
  if (failure_) return;
  failure_ = kind;
  problem_ = std::move(problem);
}

void OpenAiStreamParser::on_event(std::string_view data) {
  if (failure_ || done_) return;
  if (data == "[DONE]") {
    done_ = true;
    return;
  }
  const auto chunk = json::parse(data, nullptr, false);
  if (!chunk.is_object()) return fail(StreamEnd::malformed, "an event that is not JSON");
  if (const auto error = chunk.find("error"); error != chunk.end() && !error->is_null()) {
    auto problem = error->is_object() ? string_field(*error, "message") : "";
    if (error->is_string()) problem = error->get<std::string>();
    return fail(StreamEnd::refused, problem.empty() ? "an error without a message" : problem);
  }
  if (const auto usage = chunk.find("usage"); usage != chunk.end() && usage->is_object()) {
    const auto prompt = count_field(*usage, "prompt_tokens");
    const auto cached =
        count_field(usage->value("prompt_tokens_details", json::object()), "cached_tokens");
    reply_.usage.input_tokens = prompt - std::min(prompt, cached);
    reply_.usage.cache_read_tokens = cached;
    reply_.usage.output_tokens = count_field(*usage, "completion_tokens");
  }
  const auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array()) return;
  for (const auto& choice : *choices) {
    // We ask for one answer; a server that sends more gets only its first read.
    if (!choice.is_object() || choice.value("index", 0) != 0) continue;
    if (const auto reason = string_field(choice, "finish_reason"); !reason.empty()) {
      reply_.stop_reason = reason;
    }
    const auto& delta = choice.value("delta", json::object());
    if (const auto text = string_field(delta, "content"); !text.empty()) {
      reply_.text += text;
      if (listener_.on_text) listener_.on_text(text);
    }
    const auto calls = delta.find("tool_calls");
    if (calls == delta.end() || !calls->is_array()) continue;
    for (const auto& piece : *calls) {
      if (!piece.is_object()) continue;
      const auto index = piece.value("index", static_cast<long long>(tools_.size()));
      auto found = tools_.find(index);
      if (found == tools_.end()) {
        found = tools_.emplace(index, reply_.tool_calls.size()).first;
        reply_.tool_calls.push_back({});
      }
      auto& call = reply_.tool_calls[found->second];
      if (const auto id = string_field(piece, "id"); !id.empty() && call.id.empty()) call.id = id;
      const auto& function = piece.value("function", json::object());
      if (const auto name = string_field(function, "name"); !name.empty() && call.name.empty()) {
        call.name = name;
      }
      call.arguments += string_field(function, "arguments");
    }
  }
}

}  // namespace kestrova::agent::providers
