#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>

#include "storage/database.hpp"
#include "util/task_group.hpp"

// Temporary files that a write interrupted by a crash or a power cut left behind.
namespace kestrova::projects {

// Removes the backend's own temporary files under `root` that are older than `before`: regular
// files with one link named as files::temporary_name names them, and nothing else (a user's
// "notes.txt.tmp-20240101" stays). Never follows a link, and skips .git. Answers how many went.
std::size_t sweep_temporary_files(const std::filesystem::path& root,
                                  std::filesystem::file_time_type before,
                                  const std::atomic<bool>* stop = nullptr);

// At start: sweeps every registered project's folder and `data_dir` on a task of `tasks`. Only
// files from before the start are touched, so writes already under way are safe. The database
// and the folder must outlive the group.
void sweep_leftovers(storage::Database& db, const std::filesystem::path& data_dir,
                     TaskGroup& tasks);

}  // namespace kestrova::projects
