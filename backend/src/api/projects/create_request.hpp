#pragma once

#include <nlohmann/json.hpp>

#include "http/types.hpp"
#include "kestrova/result.hpp"
#include "projects/creation.hpp"

namespace kestrova::api::projects {

// A request body with `name` and `path` (or `local_path`); the answer to give when it is unfit.
Result<kestrova::projects::CreateRequest, Response> parse_create_request(
    const nlohmann::json& body);

}  // namespace kestrova::api::projects
