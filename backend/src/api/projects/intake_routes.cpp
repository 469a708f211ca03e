#include <fcntl.h>

#include <cerrno>

#include "api/projects/projects_routes.hpp"
#include "http/multipart.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"
#include "projects/prd_import.hpp"
#include "projects/project_files.hpp"
#include "projects/project_locks.hpp"
#include "projects/project_store.hpp"
#include "util/beneath.hpp"
#include "util/file_replace.hpp"
#include "util/files.hpp"

namespace kestrova::api::projects {
namespace {

// Intake is the family's import of files into the project's folder, all of it domain work.
using namespace kestrova::projects;
using nlohmann::json;

constexpr const char* kUploadDir = "uploads";
constexpr std::size_t kMaxPrdBytes = 8 * 1024 * 1024;

// The request's form parts and the project it names, or the answer to give instead.
struct Intake {
  Project project;
  std::vector<multipart::Part> parts;
  const multipart::Part* file = nullptr;
  std::string file_name;  // safe to store
};

Result<Intake, Response> read_intake(api::AppContext& app, const RequestContext& request) {
  auto found = find(app.db, std::string(request.path_param("slug")));
  if (!found) return responses::error(http::status::internal_server_error, "registry unavailable");
  if (!*found) return responses::error(http::status::not_found, "project not found");
  const auto boundary = multipart::boundary(request.request()[http::field::content_type]);
  if (!boundary) return responses::bad_request("expected multipart/form-data");
  auto parts = multipart::parse(request.body(), *boundary);
  if (!parts) return responses::bad_request("malformed multipart body");
  Intake intake{std::move(**found), std::move(*parts), nullptr, {}};
  intake.file = multipart::find(intake.parts, "file");
  if (!intake.file || !intake.file->filename) return responses::bad_request("file required");
  auto name = safe_file_name(*intake.file->filename);
  if (!name) return responses::bad_request("file name must not contain a path");
  intake.file_name = std::move(*name);
  return intake;
}

std::string field(const Intake& intake, std::string_view name, std::string_view fallback) {
  const auto* part = multipart::find(intake.parts, name);
  return part ? part->data : std::string(fallback);
}

// A purge of a folder the backend did not make removes what it added; a failure to note it
// only means that purge would keep it.
void note_created(api::AppContext& app, const std::string& slug,
                  const std::vector<std::string>& entries) {
  if (entries.empty()) return;
  if (!record_created(app.db, slug, entries)) {
    logging::info("kestrova-backend cannot note new files of project " + slug);
  }
}

Response import_prd(api::AppContext& app, const Intake& intake) {
  const auto mode = field(intake, "mode", "replace");
  if (mode != "replace" && mode != "merge")
    return responses::bad_request("mode must be replace or merge");
  const bool approve = field(intake, "auto_approve", "false") == "true";
  const auto extension = extension_of(intake.file_name);
  if (!is_prd_extension(extension)) return responses::bad_request("unsupported");
  auto markdown = to_markdown(extension, intake.file->data);
  if (!markdown)
    return responses::error(http::status::unprocessable_entity, markdown.error().message);

  const fs::path root(intake.project.local_path);
  // Imports into one project take turns: each merge must start from the text the one before
  // it wrote.
  const auto turn = project_locks().lock(intake.project.slug);
  // Opened below the project folder's descriptor like every file of the rail: a link swapped
  // in on the way leads nowhere.
  auto project = files::open_folder(root.string());
  if (!project) return responses::error(http::status::conflict, "project folder unavailable");
  const fs::path prd(kPrdPath);
  const auto made = missing_parts(root, kPrdPath);
  auto folder = files::make_folders_beneath(project->get(), prd.parent_path().string());
  if (!folder) {
    const bool outside = folder.error() == EXDEV || folder.error() == ELOOP;
    return responses::error(http::status::conflict,
                            outside ? "path escapes the project folder" : "cannot create the PRD's folder");
  }
  const auto name = prd.filename().string();
  std::optional<std::string> current;
  if (files::UniqueFd old(::openat(folder->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      old) {
    auto text = files::read_open_file(old.get(), kPrdPath, kMaxPrdBytes);
    if (!text) return responses::error(http::status::conflict, "cannot read the current PRD");
    current = std::move(*text);
  } else if (errno != ENOENT) {
    return responses::error(http::status::conflict, "cannot read the current PRD");
  }
  const auto text = merged_prd(current, *markdown, intake.file_name, mode == "merge");
  if (files::replace_file_at(folder->get(), name, text, 0600) != 0) {
    return responses::error(http::status::conflict, "cannot write the PRD");
  }
  note_created(app, intake.project.slug, made);
  const std::string status = approve ? "approved" : "in_review";
  auto set = set_phase(app.db, intake.project.slug, "prd", status);
  if (!set) return responses::error(http::status::internal_server_error, "registry unavailable");
  logging::info("kestrova-backend PRD imported into " + intake.project.slug);
  return responses::ok({{"mode", mode},
                        {"path", kPrdPath},
                        {"bytes", text.size()},
                        {"phase", {{"phase", "prd"}, {"status", status}}}});
}

// "notes.txt", then "notes-1.txt", "notes-2.txt", ...
std::string numbered_name(const std::string& name, int n) {
  if (n == 0) return name;
  const auto stem = fs::path(name).stem().string();
  const auto ext = fs::path(name).extension().string();
  return stem + "-" + std::to_string(n) + ext;
}

Response upload(api::AppContext& app, const Intake& intake) {
  const fs::path root(intake.project.local_path);
  auto project = files::open_folder(root.string());
  if (!project) return responses::error(http::status::conflict, "project folder unavailable");
  auto made = missing_parts(root, kUploadDir);
  auto dir = files::make_folders_beneath(project->get(), kUploadDir);
  if (!dir) return responses::error(http::status::conflict, "cannot create the upload folder");
  auto stored = files::store_under_free_name(
      dir->get(), [&intake](int n) { return numbered_name(intake.file_name, n); }, intake.file->data);
  if (!stored) return responses::error(http::status::conflict, "cannot store the file");
  const auto rel_path = std::string(kUploadDir) + "/" + *stored;
  made.push_back(rel_path);
  note_created(app, intake.project.slug, made);
  return responses::json(http::status::created,
                         {{"rel_path", rel_path}, {"bytes", intake.file->data.size()}});
}

// Conversions run external tools, so an import answers from a task thread. The intake is
// moved (never copied) into shared ownership: `file` points into its parts.
server::Reply deferred_import(api::AppContext& app, Intake&& intake) {
  auto shared = std::make_shared<Intake>(std::move(intake));
  return DeferredReply{[&app, shared](std::function<void(Response)> finish) {
    app.tasks->run(
        [&app, shared, finish = std::move(finish)] { finish(import_prd(app, *shared)); });
  }};
}

}  // namespace

void register_intake_routes(server::Router& router, api::AppContext& app) {
  router.post("/api/orchestrator/projects/{slug}/prd:import",
              [&app](const RequestContext& request) -> server::Reply {
                auto intake = read_intake(app, request);
                if (!intake) return std::move(intake).error();
                return deferred_import(app, std::move(*intake));
              });
  router.post("/api/orchestrator/projects/{slug}/uploads",
              [&app](const RequestContext& request) -> server::Reply {
                auto intake = read_intake(app, request);
                if (!intake) return std::move(intake).error();
                if (field(*intake, "purpose", "attachment") == "prd") {
                  return deferred_import(app, std::move(*intake));
                }
                return upload(app, *intake);
              });
  router.get("/api/orchestrator/prd-import/supported", [](const RequestContext&) -> server::Reply {
    return responses::ok({{"extensions", kPrdExtensions}});
  });
  router.get("/api/orchestrator/uploads/extensions", [](const RequestContext&) -> server::Reply {
    // Any file may be attached; these are the ones imported as requirements documents.
    return responses::ok({{"any", true}, {"prd", kPrdExtensions}});
  });
}

}  // namespace kestrova::api::projects
