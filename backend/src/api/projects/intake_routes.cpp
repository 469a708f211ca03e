/*
 * Serves the multipart routes that bring files into a registered project. Both POST routes go
 * through read_intake, which looks up the project by slug, parses the form and sanitises the name
 * of the part called "file". The request then either stores that file as an attachment or imports
 * it as the requirements document. Imports run on a task thread through deferred_import, which
 * keeps the parsed parts in shared ownership because Intake::file points into them. Two GET routes
 * report the extensions accepted for import.
 */
#include "api/projects/answers.hpp"
#include "api/projects/projects_routes.hpp"
#include "http/deferred.hpp"
#include "http/multipart.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"
#include "projects/intake.hpp"
#include "projects/prd_import.hpp"
#include "projects/project_files.hpp"
#include "projects/project_store.hpp"

namespace kestrova::api::projects {
namespace {

using kestrova::projects::extension_of;
using kestrova::projects::is_prd_extension;
using kestrova::projects::kPrdExtensions;
using kestrova::projects::kPrdPath;
using kestrova::projects::Project;

// The request's form parts and the project it names, or the answer to give instead.
struct Intake {
  // The registered project named by the route's slug.
  Project project;
  std::vector<multipart::Part> parts;
  // Points at an element of `parts`. Moving the vector keeps that element where it is, but a copy
  // would leave this pointing at the source's element.
  const multipart::Part* file = nullptr;
  // The result of safe_file_name, not the raw filename the client sent.
  std::string file_name;  // safe to store
};

// The order of the checks sets the status. A registry failure answers 500 and an unknown slug
// answers 404 before the body is parsed, so a bad form sent to an unknown project still gets 404.
Result<Intake, Response> read_intake(api::AppContext& app, const RequestContext& request) {
  auto found = kestrova::projects::find(app.db, std::string(request.path_param("slug")));
  if (!found) return responses::error(http::status::internal_server_error, "registry unavailable");
  if (!*found) return responses::error(http::status::not_found, "project not found");
  const auto boundary = multipart::boundary(request.request()[http::field::content_type]);
  if (!boundary) return responses::bad_request("expected multipart/form-data");
  auto parts = multipart::parse(request.body(), *boundary);
  if (!parts) return responses::bad_request("malformed multipart body");
  Intake intake{std::move(**found), std::move(*parts), nullptr, {}};
  intake.file = multipart::find(intake.parts, "file");
  // A part without a filename, such as a plain text field called file, is refused the same way as
  // a missing part.
  if (!intake.file || !intake.file->filename) return responses::bad_request("file required");
  // For example, "my report.docx" is stored as "my_report.docx", while "../x" or "a/b" is refused
  // rather than reduced.
  auto name = kestrova::projects::safe_file_name(*intake.file->filename);
  if (!name) return responses::bad_request("file name must not contain a path");
  intake.file_name = std::move(*name);
  return intake;
}

// Returns the data of the first part with this name, or `fallback` when there is none. A part that
// is present but empty yields the empty string, not the fallback.
std::string field(const Intake& intake, std::string_view name, std::string_view fallback) {
  const auto* part = multipart::find(intake.parts, name);
  return part ? part->data : std::string(fallback);
}

Response import_prd(api::AppContext& app, const Intake& intake) {
  const auto mode = field(intake, "mode", "replace");
  if (mode != "replace" && mode != "merge")
    return responses::bad_request("mode must be replace or merge");
  // Only the exact text "true" approves; "1" or "TRUE" leave approval off.
  const bool approve = field(intake, "auto_approve", "false") == "true";
  // Mode is checked before the extension, so a bad mode answers with its own message even for an
  // unsupported file.
  if (!is_prd_extension(extension_of(intake.file_name))) {
    return responses::bad_request("unsupported");
  }
  auto imported = kestrova::projects::import_prd(app.db, intake.project, intake.file_name,
                                                 intake.file->data, mode == "merge", approve);
  if (!imported) return refusal(imported.error());
  logging::info("kestrova-backend PRD imported into " + intake.project.slug);
  return responses::ok({{"mode", mode},
                        {"path", kPrdPath},
                        {"bytes", imported->bytes},
                        {"phase", {{"phase", "prd"}, {"status", imported->status}}}});
}

Response upload(api::AppContext& app, const Intake& intake) {
  auto stored = kestrova::projects::store_upload(app.db, intake.project, intake.file_name,
                                                 intake.file->data);
  if (!stored) return refusal(stored.error());
  // Answers 201 with the path the store returned and the uploaded size in bytes.
  return responses::json(http::status::created,
                         {{"rel_path", stored.value()}, {"bytes", intake.file->data.size()}});
}

// Conversions run external tools, so an import answers from a task thread. The intake is
// moved (never copied) into shared ownership: `file` points into its parts.
server::Reply deferred_import(api::AppContext& app, Intake&& intake) {
  // The lambdas below capture only this shared_ptr, so the parts and the `file` pointer into them
  // stay valid until the task calls finish.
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
                // An upload marked purpose=prd takes the import path, with its mode and
                // auto_approve fields. Any other purpose, or none, stores the file as an
                // attachment.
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
