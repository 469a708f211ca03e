#include "projects/intake.hpp"

#include <fcntl.h>

#include <cerrno>

#include "logging/log.hpp"
#include "projects/prd_import.hpp"
#include "projects/project_files.hpp"
#include "projects/project_locks.hpp"
#include "util/beneath.hpp"
#include "util/file_replace.hpp"
#include "util/files.hpp"

namespace kestrova::projects {
namespace {

constexpr std::size_t kMaxPrdBytes = 8 * 1024 * 1024;

ProjectError conflict(std::string message) {
  return {Refused::conflict, std::move(message)};
}

// A purge of a folder the backend did not make removes what it added; a failure to note it
// only means that purge would keep it.
void note_created(storage::Database& db, const std::string& slug,
                  const std::vector<std::string>& entries) {
  if (entries.empty()) return;
  if (!record_created(db, slug, entries)) {
    logging::info("kestrova-backend cannot note new files of project " + slug);
  }
}

// "notes.txt", then "notes-1.txt", "notes-2.txt", ...
std::string numbered_name(const std::string& name, int n) {
  if (n == 0) return name;
  const auto stem = fs::path(name).stem().string();
  const auto ext = fs::path(name).extension().string();
  return stem + "-" + std::to_string(n) + ext;
}

}  // namespace

Result<ImportedPrd, ProjectError> import_prd(storage::Database& db, const Project& project,
                                             const std::string& file_name,
                                             const std::string& data, bool merge, bool approve) {
  auto markdown = to_markdown(extension_of(file_name), data);
  if (!markdown) return ProjectError{Refused::invalid, markdown.error().message};

  const fs::path root(project.local_path);
  // Imports into one project take turns: each merge must start from the text the one before
  // it wrote.
  const auto turn = project_locks().lock(project.slug);
  // Opened below the project folder's descriptor like every file of the rail: a link swapped
  // in on the way leads nowhere.
  auto folder_fd = files::open_folder(root.string());
  if (!folder_fd) return conflict("project folder unavailable");
  const fs::path prd(kPrdPath);
  const auto made = missing_parts(root, kPrdPath);
  auto folder = files::make_folders_beneath(folder_fd->get(), prd.parent_path().string());
  if (!folder) {
    const bool outside = folder.error() == EXDEV || folder.error() == ELOOP;
    return conflict(outside ? "path escapes the project folder" : "cannot create the PRD's folder");
  }
  const auto name = prd.filename().string();
  std::optional<std::string> current;
  if (files::UniqueFd old(::openat(folder->get(), name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      old) {
    auto text = files::read_open_file(old.get(), kPrdPath, kMaxPrdBytes);
    if (!text) return conflict("cannot read the current PRD");
    current = std::move(*text);
  } else if (errno != ENOENT) {
    return conflict("cannot read the current PRD");
  }
  const auto text = merged_prd(current, *markdown, file_name, merge);
  if (files::replace_file_at(folder->get(), name, text, 0600) != 0) {
    return conflict("cannot write the PRD");
  }
  note_created(db, project.slug, made);
  const std::string status = approve ? "approved" : "in_review";
  if (!set_phase(db, project.slug, "prd", status)) {
    return ProjectError{Refused::storage, "registry unavailable"};
  }
  return ImportedPrd{text.size(), status};
}

Result<std::string, ProjectError> store_upload(storage::Database& db, const Project& project,
                                               const std::string& file_name,
                                               const std::string& data) {
  const fs::path root(project.local_path);
  auto folder_fd = files::open_folder(root.string());
  if (!folder_fd) return conflict("project folder unavailable");
  auto made = missing_parts(root, kUploadDir);
  auto dir = files::make_folders_beneath(folder_fd->get(), kUploadDir);
  if (!dir) return conflict("cannot create the upload folder");
  auto stored = files::store_under_free_name(
      dir->get(), [&file_name](int n) { return numbered_name(file_name, n); }, data);
  if (!stored) return conflict("cannot store the file");
  const auto rel_path = std::string(kUploadDir) + "/" + *stored;
  made.push_back(rel_path);
  note_created(db, project.slug, made);
  return rel_path;
}

}  // namespace kestrova::projects
