#include "api/projects/creation.hpp"

#include "api/projects/presets.hpp"
#include "api/projects/request_fields.hpp"
#include "api/projects/slug.hpp"
#include "http/responses.hpp"

namespace kestrova::api::projects {
namespace {

bool is_non_empty_folder(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return false;
  return !fs::is_directory(status) || !fs::is_empty(path, ec);
}

Result<Project> registered(storage::Database& db, const CreateRequest& request,
                           const std::string& origin, bool owns_folder,
                           std::vector<std::string> created_paths) {
  auto added = add(db, NewProject{request.slug, request.name, request.client, request.description,
                                  request.preset, request.path.string(), origin, std::nullopt,
                                  owns_folder, std::move(created_paths)});
  if (!added) return std::move(added).error();
  if (*added == AddOutcome::slug_taken) {
    return Error{"a project named " + request.slug + " already exists"};
  }
  if (*added == AddOutcome::path_taken) {
    return Error{"another project is registered at " + request.path.string()};
  }
  auto found = find(db, request.slug);
  if (!found) return std::move(found).error();
  if (!*found) return Error{"project vanished after registration"};
  return std::move(**found);
}

}  // namespace

Result<CreateRequest, Response> parse_create_request(const nlohmann::json& body) {
  if (!body.is_object()) return responses::bad_request("expected a JSON object");
  CreateRequest request;
  auto name = optional_text(body, "name");
  auto path = optional_text(body, body.contains("path") ? "path" : "local_path");
  auto client = optional_text(body, "client");
  auto description = optional_text(body, "description", Lines::many);
  auto preset = optional_text(body, "preset");
  for (const auto* field : {&name, &path, &client, &description, &preset}) {
    if (!*field) return responses::bad_request(field->error().message);
  }
  if (!name->has_value())
    return responses::error(http::status::unprocessable_entity, "name required");
  request.name = **name;
  request.slug = slug_from_name(request.name);
  if (request.slug.empty()) {
    return responses::error(http::status::unprocessable_entity,
                            "name must contain a letter or a digit");
  }
  if (!path->has_value())
    return responses::error(http::status::unprocessable_entity, "path required");
  request.path = fs::path(**path).lexically_normal();
  if (!request.path.is_absolute()) {
    return responses::bad_request("path must be absolute");
  }
  if (request.path == request.path.root_path()) return responses::bad_request("path must not be /");
  if (request.path.filename().empty()) request.path = request.path.parent_path();
  request.client = std::move(*client);
  request.description = std::move(*description);
  request.preset = preset->value_or("minimal");
  if (!is_known_preset(request.preset)) return responses::bad_request("unknown preset");
  return request;
}

Response being_created(const std::string& slug, const fs::path& path) {
  return responses::error(http::status::conflict, "a project named " + slug + " or at " +
                                                      path.string() + " is being created");
}

std::optional<Response> creation_conflict(storage::Database& db, const CreateRequest& request) {
  auto existing = find(db, request.slug);
  if (!existing)
    return responses::error(http::status::internal_server_error, "registry unavailable");
  if (*existing) {
    return responses::error(http::status::conflict,
                            "a project named " + request.slug + " already exists");
  }
  if (is_non_empty_folder(request.path)) {
    return responses::error(http::status::conflict,
                            "folder already exists and is not empty: " + request.path.string());
  }
  return std::nullopt;
}

Result<Project> create_project(storage::Database& db, const CreateRequest& request,
                               const LogLine& log, const StopCheck& stopped) {
  auto claim = claim_folder(request.path);
  if (!claim) return std::move(claim).error();
  log((claim->owned ? "Created folder " : "Using empty folder ") + request.path.string());
  const ScaffoldInfo info{request.name, request.preset, request.client, request.description};
  std::vector<std::string> created;
  auto made = scaffold_project(request.path, info, log, stopped, created);
  auto project = made ? registered(db, request, "created", claim->owned, created)
                      : Result<Project>(std::move(made).error());
  if (!project) {
    release_folder(*claim, created);
    return project;
  }
  log("Registered project " + project->slug);
  return project;
}

Result<Project> register_existing(storage::Database& db, const CreateRequest& request) {
  return registered(db, request, "registered", false, {});
}

}  // namespace kestrova::api::projects
