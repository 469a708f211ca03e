#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestrova/result.hpp"
#include "storage/database.hpp"

// The project registry: one row per project plus its phases, in the database.
namespace kestrova::projects {

// The pipeline every project walks, in order.
inline constexpr const char* kPhases[] = {"intake",           "intake_brief", "prd",
                                          "ux_design",        "architecture", "epics_and_stories",
                                          "story_development"};

struct NewProject {
  std::string slug;
  std::string name;
  std::optional<std::string> client;
  std::optional<std::string> description;
  std::optional<std::string> preset;
  std::string local_path;
  std::string origin;  // created | registered | cloned | adopted
  std::optional<std::string> repo_url;
  // Whether the backend made the folder itself (and may remove it whole), and, when it did not,
  // the entries it added to it (relative paths), which are all a purge may remove.
  bool owns_folder = false;
  std::vector<std::string> created_paths;
};

struct Phase {
  std::string phase;
  std::string status;
};

struct Project {
  std::string slug;
  std::string name;
  std::optional<std::string> client;
  std::optional<std::string> description;
  std::optional<std::string> preset;
  std::string local_path;
  std::string origin;
  std::optional<std::string> repo_url;
  std::string created_at;
  std::string updated_at;
  std::string status;  // the phase the project is in
  bool owns_folder = false;
};

struct ListFilter {
  std::optional<std::string> client;
  std::optional<std::string> preset;
};

enum class AddOutcome { added, slug_taken, path_taken };

// Adds the project with its phases: intake in progress, the rest pending.
Result<AddOutcome> add(storage::Database& db, const NewProject& project);
Result<std::vector<Project>> list(storage::Database& db, const ListFilter& filter);
Result<std::optional<Project>> find(storage::Database& db, const std::string& slug);
Result<std::vector<Phase>> phases(storage::Database& db, const std::string& slug);
// Sets one phase's status and touches the project; false when the project is unknown.
Result<bool> set_phase(storage::Database& db, const std::string& slug, const std::string& phase,
                       const std::string& status);
// Marks the project changed now (its files were written); false when it is unknown.
Result<bool> touch(storage::Database& db, const std::string& slug);
// Unregisters the project and forgets everything kept for it: its phases, the agent's threads
// (messages, interrupts, events) and its approval requests, in one transaction.
Result<bool> remove(storage::Database& db, const std::string& slug);

// The ids of the agent's threads kept for the project.
Result<std::vector<std::string>> thread_ids(storage::Database& db, const std::string& slug);

// Notes entries the backend added to the project's folder (see `NewProject::created_paths`).
Status record_created(storage::Database& db, const std::string& slug,
                      const std::vector<std::string>& entries);
Result<std::vector<std::string>> created_paths(storage::Database& db, const std::string& slug);

}  // namespace kestrova::projects
