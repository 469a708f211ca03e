/*
 * Serves the registry routes: listing projects filtered by client and preset, unstreamed creation,
 * deletion with optional purge of files, per-project status with its phases, the preset list and a
 * suggested home folder. Creation reserves the slug and path in creations_in_flight before asking
 * the registry, the same reservation the streamed creation takes. Deletion without purge answers
 * on the I/O thread. A purge is checked first and then runs on a task thread through
 * DeferredReply.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "api/projects/answers.hpp"
#include "api/projects/create_request.hpp"
#include "api/projects/projects_routes.hpp"
#include "http/deferred.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"
#include "projects/creation.hpp"
#include "projects/deletion.hpp"
#include "projects/project_store.hpp"
#include "projects/reservations.hpp"

namespace kestrova::api::projects {
namespace {

namespace fs = std::filesystem;
using kestrova::projects::find;
using kestrova::projects::ListFilter;
using kestrova::projects::phases;
using kestrova::projects::Project;
using nlohmann::json;

Response registry_unavailable() {
  return responses::error(http::status::internal_server_error, "project registry unavailable");
}

fs::path home_dir() {
  // HOME is used when it is set and non-empty; otherwise the home from the user's password entry;
  // otherwise "/".
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const auto* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

server::Reply list_projects(api::AppContext& app, const RequestContext& request) {
  // Both filters come from the query string as they were given.
  const ListFilter filter{request.query_param("client"), request.query_param("preset")};
  auto found = kestrova::projects::list(app.db, filter);
  if (!found) return registry_unavailable();
  auto answer = json::array();
  for (const auto& project : *found) answer.push_back(to_json(project));
  return responses::ok(answer);
}

server::Reply create(api::AppContext& app, const RequestContext& request) {
  auto body = responses::parse_json_body(request.request());
  if (!body) return std::move(body).error();
  auto parsed = parse_create_request(*body);
  if (!parsed) return std::move(parsed).error();
  auto& create_request = *parsed;
  // The hold stays in a local for the rest of the handler, so it covers the registry lookup and
  // the disk work below.
  const auto hold =
      kestrova::projects::creations_in_flight().reserve(create_request.slug, create_request.path);
  if (!hold) {
    return refusal(kestrova::projects::being_created(create_request.slug, create_request.path));
  }
  auto existing = find(app.db, create_request.slug);
  if (!existing) return registry_unavailable();
  // An already registered slug answers 409 with the slug in the message.
  if (*existing) {
    return responses::error(http::status::conflict,
                            "a project named " + create_request.slug + " already exists");
  }
  // An existing folder with files is registered as it is; otherwise it is scaffolded.
  std::error_code ec;
  // An empty or missing folder is scaffolded, while a folder with any entry is registered as it
  // is.
  const bool has_files =
      fs::is_directory(create_request.path, ec) && !fs::is_empty(create_request.path, ec);
  auto project = has_files ? kestrova::projects::register_existing(app.db, create_request)
                           : kestrova::projects::create_project(app.db, create_request,
                                                                [](const std::string&) {});
  // Any failure from either branch answers 409 with its message.
  if (!project) return responses::error(http::status::conflict, project.error().message);
  logging::info("kestrova-backend project " + project->slug + " registered");
  return responses::json(http::status::created, to_json(*project));
}

// Deletes the project (see projects::delete_project), stopping its terminals and agent runs.
Response remove_now(api::AppContext& app, const Project& project, bool purge) {
  // Gives delete_project two callbacks: one closes the project's terminals and MCP clients, and
  // the other resets one agent thread by name and reports whether that succeeded.
  const kestrova::projects::ProjectWork work{
      [&] {
        app.terminal->close_project(project.slug);
        app.mcp_clients->close_project(project.slug);
      },
      [&](const std::string& thread) {
        return app.agent->reset(kestrova::agent::ThreadKey{project.slug, thread}).ok();
      }};
  auto deleted = kestrova::projects::delete_project(app.db, project, purge, work);
  if (!deleted) return refusal(deleted.error());
  // Its MCP servers go with it: one a run started meanwhile, and their settings.
  app.mcp_clients->close_project(project.slug);
  if (auto forgotten = app.mcp_servers->remove_project(project.slug); !forgotten) {
    logging::info("kestrova-backend " + forgotten.error().message);
  }
  json answer{{"deleted", project.slug}, {"purged_files", deleted->purged_files}};
  // folder_kept appears only when files were purged, and removed_paths and message appear only
  // when the folder was kept.
  if (deleted->purged_files) answer["folder_kept"] = deleted->folder_kept;
  if (deleted->folder_kept) {
    answer["removed_paths"] = deleted->removed_paths;
    answer["message"] = deleted->message;
  }
  return responses::ok(answer);
}

server::Reply remove_project(api::AppContext& app, const RequestContext& request) {
  const std::string slug(request.path_param("slug"));
  // Only the exact value "true" purges; any other value removes the registry entry and leaves the
  // files in place.
  const bool purge = request.query_param("purge_files") == "true";
  auto found = find(app.db, slug);
  if (!found) return registry_unavailable();
  if (!*found) return responses::error(http::status::not_found, "project not found");
  auto project = std::move(**found);
  if (!purge) return remove_now(app, project, false);
  // check_purge answers before any deletion starts, so a refused purge leaves the project
  // registered.
  if (auto purgeable = kestrova::projects::check_purge(project); !purgeable) {
    return refusal(purgeable.error());
  }
  // A large folder takes a while to remove: off the I/O thread.
  return DeferredReply{[&app, project = std::move(project)](std::function<void(Response)> finish) {
    app.tasks->run(
        [&app, project, finish = std::move(finish)] { finish(remove_now(app, project, true)); });
  }};
}

server::Reply project_status(api::AppContext& app, const RequestContext& request) {
  const std::string slug(request.path_param("slug"));
  auto found = find(app.db, slug);
  if (!found) return registry_unavailable();
  if (!*found) return responses::error(http::status::not_found, "project not found");
  // Phases are read only after the project is found, so an unknown slug answers 404 rather than an
  // empty list.
  auto stages = phases(app.db, slug);
  if (!stages) return registry_unavailable();
  auto list = json::array();
  for (const auto& phase : *stages)
    list.push_back({{"phase", phase.phase}, {"status", phase.status}});
  return responses::ok({{"project", to_json(**found)}, {"phases", list}});
}

}  // namespace

void register_registry_routes(server::Router& router, api::AppContext& app) {
  router.get("/api/orchestrator/projects",
             [&app](const RequestContext& request) { return list_projects(app, request); });
  router.post("/api/orchestrator/projects",
              [&app](const RequestContext& request) { return create(app, request); });
  router.del("/api/orchestrator/projects/{slug}",
             [&app](const RequestContext& request) { return remove_project(app, request); });
  router.get("/api/orchestrator/projects/{slug}/status",
             [&app](const RequestContext& request) { return project_status(app, request); });
  router.get("/api/orchestrator/presets",
             [](const RequestContext&) -> server::Reply { return responses::ok(preset_list()); });
  // Suggests a KestrovaProjects folder under the home folder (for example
  // /home/u/KestrovaProjects) without creating it.
  router.get("/api/orchestrator/system/home", [](const RequestContext&) -> server::Reply {
    const auto home = home_dir();
    return responses::ok(
        {{"home", home.string()}, {"projects_dir", (home / "KestrovaProjects").string()}});
  });
}

}  // namespace kestrova::api::projects
