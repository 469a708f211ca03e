#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/projects/project_files.hpp"
#include "api/projects/project_store.hpp"
#include "http/types.hpp"
#include "kestrova/result.hpp"
#include "storage/database.hpp"

// Creating a project from scratch: validating the request, scaffolding its folder, registering.
namespace kestrova::api::projects {

struct CreateRequest {
  std::string name;
  std::string slug;
  fs::path path;  // absolute, normalised
  std::optional<std::string> client;
  std::optional<std::string> description;
  std::string preset;
};

// A request body with `name` and `path` (or `local_path`); the answer to give when it is unfit.
Result<CreateRequest, Response> parse_create_request(const nlohmann::json& body);

// The answer while another creation or takeover of the same name or folder is in flight.
Response being_created(const std::string& slug, const fs::path& path);

// The answer for a folder that already holds files, or a name already registered; nullopt when
// creation may go ahead.
std::optional<Response> creation_conflict(storage::Database& db, const CreateRequest& request);

// Claims the folder (see `claim_folder`), scaffolds it and registers the project. On a failure,
// or when `stopped` says the client left, everything this call made is removed again and
// nothing is registered. The caller holds the request's reservation throughout.
Result<Project> create_project(
    storage::Database& db, const CreateRequest& request, const LogLine& log,
    const StopCheck& stopped = [] { return false; });

// Registers an existing folder with its files as they are.
Result<Project> register_existing(storage::Database& db, const CreateRequest& request);

}  // namespace kestrova::api::projects
