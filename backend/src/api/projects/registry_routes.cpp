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
#include "projects/project_files.hpp"
#include "projects/project_store.hpp"
#include "projects/reservations.hpp"

namespace kestrova::api::projects {
namespace {

namespace fs = std::filesystem;
using kestrova::projects::created_paths;
using kestrova::projects::find;
using kestrova::projects::has_project_marker;
using kestrova::projects::ListFilter;
using kestrova::projects::phases;
using kestrova::projects::Project;
using kestrova::projects::purge_project_folder;
using kestrova::projects::remove;
using kestrova::projects::remove_entries;
using kestrova::projects::thread_ids;
using nlohmann::json;

Response registry_unavailable() {
  return responses::error(http::status::internal_server_error, "project registry unavailable");
}

fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const auto* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

server::Reply list_projects(api::AppContext& app, const RequestContext& request) {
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
  const auto hold =
      kestrova::projects::creations_in_flight().reserve(create_request.slug, create_request.path);
  if (!hold) {
    return refusal(kestrova::projects::being_created(create_request.slug, create_request.path));
  }
  auto existing = find(app.db, create_request.slug);
  if (!existing) return registry_unavailable();
  if (*existing) {
    return responses::error(http::status::conflict,
                            "a project named " + create_request.slug + " already exists");
  }
  // An existing folder with files is registered as it is; otherwise it is scaffolded.
  std::error_code ec;
  const bool has_files =
      fs::is_directory(create_request.path, ec) && !fs::is_empty(create_request.path, ec);
  auto project = has_files ? kestrova::projects::register_existing(app.db, create_request)
                           : kestrova::projects::create_project(app.db, create_request,
                                                                [](const std::string&) {});
  if (!project) return responses::error(http::status::conflict, project.error().message);
  logging::info("kestrova-backend project " + project->slug + " registered");
  return responses::json(http::status::created, to_json(*project));
}

// Unregisters the project (and everything kept for it), after removing its files when asked:
// a folder the backend made goes whole; in any other folder only what the backend added goes,
// and the answer says that the folder was kept.
Response remove_now(api::AppContext& app, const Project& project, bool purge) {
  const fs::path folder(project.local_path);
  // Nothing keeps running in (or writing to) a folder that is about to go.
  app.terminal->close_project(project.slug);
  json answer{{"deleted", project.slug}, {"purged_files", purge}};
  if (purge && project.owns_folder) {
    if (auto purged = purge_project_folder(folder); !purged) {
      return responses::error(http::status::conflict, purged.error().message);
    }
    answer["folder_kept"] = false;
  } else if (purge) {
    auto entries = created_paths(app.db, project.slug);
    if (!entries) return registry_unavailable();
    const auto removed = remove_entries(folder, *entries);
    answer["folder_kept"] = true;
    answer["removed_paths"] = removed;
    answer["message"] = "Kept " + folder.string() +
                        ": Kestrova did not create this folder, so it removed only " +
                        (removed.empty() ? std::string("its registration") : "what it added there");
  }
  // Runs still going on the project's threads stop, and save nothing more.
  auto threads = thread_ids(app.db, project.slug);
  if (!threads) return registry_unavailable();
  for (const auto& thread : *threads) {
    if (!app.agent->reset(kestrova::agent::ThreadKey{project.slug, thread}))
      return registry_unavailable();
  }
  auto removed = remove(app.db, project.slug);
  if (!removed) return registry_unavailable();
  if (!*removed) return responses::error(http::status::not_found, "project not found");
  logging::info("kestrova-backend project " + project.slug + " deleted");
  return responses::ok(answer);
}

server::Reply remove_project(api::AppContext& app, const RequestContext& request) {
  const std::string slug(request.path_param("slug"));
  const bool purge = request.query_param("purge_files") == "true";
  auto found = find(app.db, slug);
  if (!found) return registry_unavailable();
  if (!*found) return responses::error(http::status::not_found, "project not found");
  auto project = std::move(**found);
  if (!purge) return remove_now(app, project, false);
  const fs::path folder(project.local_path);
  std::error_code ec;
  if (project.owns_folder && !has_project_marker(folder) &&
      fs::exists(fs::symlink_status(folder, ec))) {
    return responses::error(
        http::status::conflict,
        "refusing to delete " + folder.string() +
            ": it holds no project marker (_bmad/, _bmad-output/ or AGENTS.md)");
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
  router.get("/api/orchestrator/system/home", [](const RequestContext&) -> server::Reply {
    const auto home = home_dir();
    return responses::ok(
        {{"home", home.string()}, {"projects_dir", (home / "KestrovaProjects").string()}});
  });
}

}  // namespace kestrova::api::projects
