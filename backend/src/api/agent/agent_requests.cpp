#include "api/agent/agent_requests.hpp"

#include "http/responses.hpp"
#include "util/text.hpp"

namespace kestrova::api::agent {
namespace {

using nlohmann::json;

Response missing(std::string_view field) {
  return responses::error(http::status::unprocessable_entity, std::string(field) + " required");
}

// A resume value keeps only the keys a decision is made of, each a plain value: nothing else
// from the request is stored with the thread or handed to the provider.
Result<json, Response> known_resume_keys(const json& value) {
  if (!value.is_object()) return responses::bad_request("resume_value must be an object");
  auto known = json::object();
  for (const char* key : {"approved", "feedback", "text", "type", "command_to_exe",
                          "interrupt_id", "approval_id", "role"}) {
    const auto it = value.find(key);
    if (it == value.end()) continue;
    if (it->is_structured()) {
      return responses::bad_request("resume_value." + std::string(key) + " must be a plain value");
    }
    known[key] = *it;
  }
  return known;
}

}  // namespace

bool valid_thread_id(std::string_view id) {
  return !id.empty() && id.size() <= 200 && !text::has_control_characters(id);
}

std::string reply_language(std::string_view code) {
  const auto lower = text::to_lower_ascii(text::trim(code));
  const auto primary = lower.substr(0, lower.find('-'));
  const bool letters = !primary.empty() && primary.size() <= 8 &&
                       primary.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
  return letters ? primary : "en";
}

Result<RunFields, Response> parse_run(const std::string& body, Expect expect) {
  auto result = responses::parse_json_text(body);
  if (!result) return std::move(result).error();
  const auto& parsed = *result;
  if (!parsed.is_object()) return responses::bad_request("request body must be a JSON object");
  RunFields fields;

  const auto thread = parsed.find("thread_id");
  if (thread == parsed.end() || thread->is_null()) return missing("thread_id");
  if (!thread->is_string()) return responses::bad_request("thread_id must be a string");
  fields.thread_id = thread->get<std::string>();
  if (fields.thread_id.empty()) return missing("thread_id");
  if (!valid_thread_id(fields.thread_id)) {
    return responses::bad_request("thread_id must be one line of at most 200 bytes");
  }

  if (const auto project = parsed.find("project_id");
      project != parsed.end() && !project->is_null()) {
    if (!project->is_string()) return responses::bad_request("project_id must be a string or null");
    if (!project->get_ref<const std::string&>().empty())
      fields.project_id = project->get<std::string>();
  }

  fields.language = "en";
  if (const auto language = parsed.find("language");
      language != parsed.end() && !language->is_null()) {
    if (!language->is_string()) return responses::bad_request("language must be a string");
    fields.language = reply_language(language->get_ref<const std::string&>());
  }

  if (expect == Expect::chat) {
    const auto text = parsed.find("text");
    if (text == parsed.end() || text->is_null()) return missing("text");
    if (!text->is_string()) return responses::bad_request("text must be a string");
    fields.text = text->get<std::string>();
  } else {
    const auto value = parsed.find("resume_value");
    if (value == parsed.end() || value->is_null()) return missing("resume_value");
    auto known = known_resume_keys(*value);
    if (!known) return std::move(known).error();
    fields.resume_value = std::move(known).value();
  }
  return fields;
}

}  // namespace kestrova::api::agent
