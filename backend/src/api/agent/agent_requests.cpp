#include "api/agent/agent_requests.hpp"

#include "http/responses.hpp"
#include "util/text.hpp"

namespace kestrova::agent_api {
namespace {

using nlohmann::json;

Response missing(std::string_view field) {
  return responses::error(http::status::unprocessable_entity, std::string(field) + " required");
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
  auto parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return responses::bad_request("request body is not valid JSON");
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
    fields.resume_value = *value;
  }
  return fields;
}

}  // namespace kestrova::agent_api
