#pragma once

#include <optional>
#include <string>

#include "kestrova/result.hpp"
#include "projects/project_error.hpp"
#include "projects/project_files.hpp"
#include "projects/project_store.hpp"
#include "storage/database.hpp"

// Creating a project from scratch: scaffolding its folder and registering it.
namespace kestrova::projects {

// A project to create, as its request asked for it and checked.
struct CreateRequest {
  std::string name;
  std::string slug;
  fs::path path;  // absolute, normalised
  std::optional<std::string> client;
  std::optional<std::string> description;
  std::string preset;
};

// The refusal while another creation or takeover of the same name or folder is in flight.
ProjectError being_created(const std::string& slug, const fs::path& path);

// The refusal for a folder that already holds files, or a name already registered; nullopt when
// creation may go ahead.
std::optional<ProjectError> creation_conflict(storage::Database& db,
                                              const CreateRequest& request);

// Claims the folder (see `claim_folder`), scaffolds it and registers the project. On a failure,
// or when `stopped` says the client left, everything this call made is removed again and
// nothing is registered. The caller holds the request's reservation throughout.
Result<Project> create_project(
    storage::Database& db, const CreateRequest& request, const LogLine& log,
    const StopCheck& stopped = [] { return false; });

// Registers an existing folder with its files as they are.
Result<Project> register_existing(storage::Database& db, const CreateRequest& request);

}  // namespace kestrova::projects
