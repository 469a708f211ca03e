#pragma once

#include <nlohmann/json.hpp>

#include "http/types.hpp"
#include "projects/presets.hpp"
#include "projects/project_error.hpp"
#include "projects/project_store.hpp"

// How the family's answers read: projects and presets as JSON, and the status of a refusal.
namespace kestrova::api::projects {

nlohmann::json to_json(const kestrova::projects::Project& project);

// Every preset as the app lists it: name, language, runtime, description, default_mcps,
// default_skills.
nlohmann::json preset_list();

// {"detail": message} with the refusal's status: 400, 404, 409, 503 or 500. A takeover's
// refusal, which has a code, answers {"detail": {"reason", "code", "hint", "stderr"}}.
Response refusal(const kestrova::projects::ProjectError& error);
// The same with another status: a request refused before the registry was asked.
Response refusal(http::status status, const kestrova::projects::ProjectError& error);

}  // namespace kestrova::api::projects
