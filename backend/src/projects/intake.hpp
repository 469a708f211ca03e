#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"
#include "projects/project_error.hpp"
#include "projects/project_store.hpp"
#include "storage/database.hpp"

// Bringing a file into a project's folder: a requirements document imported as the PRD, or an
// attachment stored under uploads/. Written below the folder's descriptor, so that a link
// swapped in on the way leads nowhere, and noted as the backend's own for a later purge.
namespace kestrova::projects {

inline constexpr const char* kUploadDir = "uploads";

struct ImportedPrd {
  std::size_t bytes = 0;  // of the PRD as written
  std::string status;     // the prd phase's new status: "approved" or "in_review"
};

// Converts `data` (a document named `file_name`, whose extension is_prd_extension accepts) to
// Markdown and writes it as the PRD, in place of the current one or `merge`d after it; then
// moves the prd phase to in review, or approved with `approve`. Imports into one project take
// turns.
Result<ImportedPrd, ProjectError> import_prd(storage::Database& db, const Project& project,
                                             const std::string& file_name,
                                             const std::string& data, bool merge, bool approve);

// Stores `data` under uploads/ as `file_name` (a safe_file_name), numbered when the name is
// taken: "notes.txt", then "notes-1.txt", ... Answers the path relative to the folder.
Result<std::string, ProjectError> store_upload(storage::Database& db, const Project& project,
                                               const std::string& file_name,
                                               const std::string& data);

}  // namespace kestrova::projects
