#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/types.hpp"
#include "kestrova/result.hpp"

// The fields of agent requests, checked before anything runs.
namespace kestrova::api::agent {

struct RunFields {
  std::string thread_id;
  std::optional<std::string> project_id;       // slug
  std::string language;                        // "en", "es", ...
  std::optional<std::string> text;             // chat
  std::optional<nlohmann::json> resume_value;  // resume
};

enum class Expect { chat, resume };

// A JSON object with `thread_id`, `project_id` (slug or null), `language` and `text` (chat) or
// `resume_value` (resume). Bad fields give a ready 400/422 answer.
Result<RunFields, Response> parse_run(const std::string& body, Expect expect);

// A thread id fit to key a thread: 1..200 bytes, no control characters.
bool valid_thread_id(std::string_view id);

// The language part of a code ("es-MX" -> "es"); "en" when there is none.
std::string reply_language(std::string_view code);

}  // namespace kestrova::api::agent
