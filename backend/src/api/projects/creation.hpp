#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/projects/project_files.hpp"
#include "api/projects/project_store.hpp"
#include "http/types.hpp"
#include "storage/database.hpp"
#include "util/result.hpp"

// Creating a project from scratch: validating the request, scaffolding its folder, registering.
namespace kestrova::projects {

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

// The answer for a folder that already holds files, or a name already registered; nullopt when
// creation may go ahead.
std::optional<Response> creation_conflict(storage::Database& db, const CreateRequest& request);

// Scaffolds the folder and registers it. A folder this call created is removed again when
// registration fails.
Result<Project> create_project(storage::Database& db, const CreateRequest& request,
                               const LogLine& log);

// Registers an existing folder with its files as they are.
Result<Project> register_existing(storage::Database& db, const CreateRequest& request);

}  // namespace kestrova::projects
