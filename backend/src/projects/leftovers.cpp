#include "projects/leftovers.hpp"

#include <chrono>

#include "logging/log.hpp"
#include "projects/project_store.hpp"
#include "util/file_replace.hpp"

namespace kestrova::projects {

namespace fs = std::filesystem;

std::size_t sweep_temporary_files(const fs::path& root, fs::file_time_type before,
                                  const std::atomic<bool>* stop) {
  std::size_t removed = 0;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) return 0;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (stop && stop->load()) break;
    const auto& entry = *it;
    const auto status = entry.symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      if (entry.path().filename() == ".git") it.disable_recursion_pending();
      continue;
    }
    if (!fs::is_regular_file(status) || !files::is_temporary_name(entry.path().filename().string()))
      continue;
    std::error_code file_ec;
    if (fs::hard_link_count(entry.path(), file_ec) != 1 || file_ec) continue;
    if (fs::last_write_time(entry.path(), file_ec) >= before || file_ec) continue;
    if (fs::remove(entry.path(), file_ec)) ++removed;
  }
  return removed;
}

void sweep_leftovers(storage::Database& db, const fs::path& data_dir, TaskGroup& tasks) {
  // A file's time comes from the kernel's coarse clock, up to a tick (4–10 ms) behind this one:
  // a write just after start may carry an earlier time. The margin keeps such writes (a secret
  // stored in the first moment) out of the sweep; it stays far shorter than any restart, so a
  // leftover of the process before is always older.
  const auto started = fs::file_time_type::clock::now() - std::chrono::milliseconds(20);
  tasks.run([&db, data_dir, &tasks, started] {
    std::vector<fs::path> roots{data_dir};
    if (auto projects = list(db, {}); projects) {
      for (const auto& project : *projects) roots.emplace_back(project.local_path);
    }
    std::size_t removed = 0;
    for (const auto& root : roots) {
      removed += sweep_temporary_files(root, started, &tasks.stopping());
    }
    if (removed > 0) {
      logging::info("kestrova-backend removed " + std::to_string(removed) +
                    " leftover temporary files");
    }
  });
}

}  // namespace kestrova::projects
