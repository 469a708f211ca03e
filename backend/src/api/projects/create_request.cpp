/*
 * Turns a JSON creation body into a CreateRequest by checking each field in turn and answering
 * with the first refusal. A field of the wrong type, a relative path, the root path or an unknown
 * preset answers 400. A missing name, a name with no usable slug, or a missing path answers 422.
 */
#include "api/projects/create_request.hpp"

#include "api/projects/request_fields.hpp"
#include "http/responses.hpp"
#include "projects/presets.hpp"
#include "projects/slug.hpp"

namespace kestrova::api::projects {

namespace fs = std::filesystem;
using kestrova::projects::CreateRequest;

Result<CreateRequest, Response> parse_create_request(const nlohmann::json& body) {
  if (!body.is_object()) return responses::bad_request("expected a JSON object");
  CreateRequest request;
  auto name = optional_text(body, "name");
  // `path` wins when both keys are present; `local_path` is read only when `path` is absent.
  auto path = optional_text(body, body.contains("path") ? "path" : "local_path");
  auto client = optional_text(body, "client");
  auto description = optional_text(body, "description", Lines::many);
  auto preset = optional_text(body, "preset");
  // Every field's type is checked before any is used, so a malformed optional field is refused
  // even when a required field is also missing.
  for (const auto* field : {&name, &path, &client, &description, &preset}) {
    if (!*field) return responses::bad_request(field->error().message);
  }
  if (!name->has_value())
    return responses::error(http::status::unprocessable_entity, "name required");
  request.name = **name;
  request.slug = kestrova::projects::slug_from_name(request.name);
  if (request.slug.empty()) {
    return responses::error(http::status::unprocessable_entity,
                            "name must contain a letter or a digit");
  }
  if (!path->has_value())
    return responses::error(http::status::unprocessable_entity, "path required");
  // Normalised before the checks: "/a/./b/../c" becomes "/a/c", while "/a/c/" keeps its trailing
  // slash and leaves an empty filename, which the step below strips to "/a/c".
  request.path = fs::path(**path).lexically_normal();
  if (!request.path.is_absolute()) {
    return responses::bad_request("path must be absolute");
  }
  // Comparing with root_path also catches anything that normalises to it, such as "/..".
  if (request.path == request.path.root_path()) return responses::bad_request("path must not be /");
  if (request.path.filename().empty()) request.path = request.path.parent_path();
  request.client = std::move(*client);
  request.description = std::move(*description);
  // A missing preset defaults to "minimal"; a preset that is given must still be a known one.
  request.preset = preset->value_or("minimal");
  if (!kestrova::projects::is_known_preset(request.preset)) {
    return responses::bad_request("unknown preset");
  }
  return request;
}

}  // namespace kestrova::api::projects
