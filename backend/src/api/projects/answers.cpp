/*
 * Shapes projects and presets into JSON and turns a ProjectError into an HTTP answer. refusal
 * takes its status from the error's kind unless a status is given. It answers with a plain error
 * when the error has no code, and with a structured detail when it has one.
 */
#include "api/projects/answers.hpp"

#include "http/responses.hpp"
#include "util/json.hpp"

namespace kestrova::api::projects {

using kestrova::projects::Refused;
using nlohmann::json;

// client, description and repo_url are left out when absent, while preset is passed through
// or_null.
json to_json(const kestrova::projects::Project& project) {
  json out = {{"slug", project.slug},
              {"name", project.name},
              {"status", project.status},
              {"preset", or_null(project.preset)},
              {"local_path", project.local_path},
              {"origin", project.origin},
              {"created_at", project.created_at},
              {"updated_at", project.updated_at}};
  if (project.client) out["client"] = *project.client;
  if (project.description) out["description"] = *project.description;
  if (project.repo_url) out["repo_url"] = *project.repo_url;
  return out;
}

json preset_list() {
  // A null C string becomes JSON null instead of a text.
  auto text_or_null = [](const char* text) { return text ? json(text) : json(nullptr); };
  auto list = json::array();
  for (const auto& preset : kestrova::projects::presets()) {
    // default_mcps and default_skills are empty arrays in every entry.
    list.push_back({{"name", preset.name},
                    {"language", text_or_null(preset.language)},
                    {"runtime", text_or_null(preset.runtime)},
                    {"description", text_or_null(preset.description)},
                    {"default_mcps", json::array()},
                    {"default_skills", json::array()}});
  }
  return list;
}

namespace {

http::status status_of(Refused kind) {
  switch (kind) {
    case Refused::invalid:
      return http::status::unprocessable_entity;
    case Refused::not_found:
      return http::status::not_found;
    case Refused::conflict:
      return http::status::conflict;
    case Refused::tools_missing:
      return http::status::service_unavailable;
    // failed and storage both fall through to 500; tools_missing gives 503.
    case Refused::failed:
    case Refused::storage:
      break;
  }
  return http::status::internal_server_error;
}

}  // namespace

Response refusal(const kestrova::projects::ProjectError& error) {
  return refusal(status_of(error.kind), error);
}

Response refusal(http::status status, const kestrova::projects::ProjectError& error) {
  // An empty code gives a plain error carrying the message. Otherwise detail is an object holding
  // reason, code, hint and stderr, with stderr set to null when the error captured no stderr text.
  if (error.code.empty()) return responses::error(status, error.message);
  return responses::json(
      status, {{"detail",
                {{"reason", error.message},
                 {"code", error.code},
                 {"hint", error.hint},
                 {"stderr", error.stderr_text.empty() ? json(nullptr) : json(error.stderr_text)}}}});
}

}  // namespace kestrova::api::projects
