#include "api/projects/answers.hpp"
#include "api/projects/projects_routes.hpp"
#include "api/projects/request_fields.hpp"
#include "http/deferred.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"
#include "projects/presets.hpp"
#include "projects/reservations.hpp"
#include "projects/slug.hpp"
#include "projects/takeover.hpp"

namespace kestrova::api::projects {
namespace {

namespace fs = std::filesystem;
using kestrova::projects::FolderClaim;
using kestrova::projects::ProjectError;
using kestrova::projects::Refused;
using kestrova::projects::Takeover;

Response bad_request(const std::string& reason, const std::string& code, const std::string& hint,
                     http::status status = http::status::bad_request) {
  return refusal(status, ProjectError{Refused::invalid, reason, code, hint, ""});
}

Result<Takeover, Response> parse(const nlohmann::json& body) {
  if (!body.is_object()) return bad_request("expected a JSON object", "invalid_request", "");
  auto name = optional_text(body, "name");
  auto client = optional_text(body, "client");
  auto repo = optional_text(body, "repo");
  auto path = optional_text(body, "path");
  auto preset = optional_text(body, "preset");
  for (const auto* field : {&name, &client, &repo, &path, &preset}) {
    if (!*field) return bad_request(field->error().message, "invalid_request", "");
  }
  Takeover takeover;
  takeover.name = name->value_or("");
  takeover.slug = kestrova::projects::slug_from_name(takeover.name);
  if (takeover.slug.empty()) {
    return bad_request("name must contain a letter or a digit", "invalid_name",
                       "Give the project a name.");
  }
  takeover.client = std::move(*client);
  takeover.repo = std::move(*repo);
  // An address starting with "-" would be read by git as an option.
  if (takeover.repo && takeover.repo->front() == '-') {
    return bad_request("repository address must not start with \"-\"", "invalid_repo",
                       "Use an https://, ssh:// or git@ address.");
  }
  if (takeover.repo && !kestrova::projects::clone_protocol(*takeover.repo)) {
    return bad_request(
        "unsupported repository address: only https, ssh, git and file addresses can be cloned",
        "unsupported_protocol", "Use an https://, ssh:// or git@host:path address.",
        http::status::unprocessable_entity);
  }
  if (!path->has_value()) {
    return bad_request("path required", "invalid_path",
                       takeover.repo ? "Pick a parent folder for the clone."
                                     : "Pick the local checkout.");
  }
  takeover.path = fs::path(**path).lexically_normal();
  if (!takeover.path.is_absolute() || takeover.path == takeover.path.root_path()) {
    return bad_request("path must be an absolute folder", "invalid_path",
                       "Pick an absolute folder.");
  }
  if (takeover.path.filename().empty()) takeover.path = takeover.path.parent_path();
  takeover.preset = preset->value_or("auto");
  if (takeover.preset != "auto" && !kestrova::projects::is_known_preset(takeover.preset)) {
    return bad_request("unknown preset " + takeover.preset, "invalid_preset",
                       "Pick a preset from the list.");
  }
  return takeover;
}

Response registered(const Result<kestrova::projects::Project, ProjectError>& project) {
  if (!project) return refusal(project.error());
  logging::info("kestrova-backend project " + project->slug + " taken over");
  return responses::json(http::status::created, {{"project", to_json(project.value())}});
}

server::Reply takeover(api::AppContext& app, const RequestContext& http_request) {
  auto body = responses::parse_json_body(http_request.request());
  if (!body) return std::move(body).error();
  auto parsed = parse(*body);
  if (!parsed) return std::move(parsed).error();
  const auto& request = *parsed;

  auto hold = kestrova::projects::creations_in_flight().reserve(request.slug, request.path);
  if (!hold) return refusal(kestrova::projects::takeover_in_flight(request));
  if (auto conflict = kestrova::projects::takeover_conflict(app.db, request)) {
    return refusal(*conflict);
  }
  if (!request.repo) return registered(kestrova::projects::add_taken_over(app.db, request));
  // A clone can take minutes: it runs on a task thread and the answer follows when it ends.
  return DeferredReply{[&app, request, hold](std::function<void(Response)> finish) {
    app.tasks->run([&app, request, hold, finish = std::move(finish)] {
      auto claim = kestrova::projects::clone_repository(request, app.tasks->stopping());
      if (!claim) return finish(refusal(claim.error()));
      finish(registered(kestrova::projects::add_taken_over(
          app.db, request, std::optional<FolderClaim>(std::move(claim).value()))));
    });
  }};
}

}  // namespace

void register_takeover_route(server::Router& router, api::AppContext& app) {
  router.post("/api/orchestrator/projects:takeover",
              [&app](const RequestContext& request) { return takeover(app, request); });
}

}  // namespace kestrova::api::projects
