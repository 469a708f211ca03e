/*
 * Registers the provider catalogue route and, for each of the tracker, vcs and llm areas, GET, PUT
 * and DELETE routes on one path under the project. Each handler loads, saves or clears the area's
 * setting through the integrations domain on app.db. A SettingError becomes a status through
 * answer. shown picks the llm form of the setting or the generic form. PUT reads its body through
 * the parsers in setting_request.
 */
#include "api/integrations/integration_routes.hpp"

#include "api/integrations/setting_request.hpp"
#include "http/responses.hpp"
#include "integrations/catalogue.hpp"
#include "integrations/project_settings.hpp"
#include "logging/log.hpp"

namespace kestrova::api::integrations {
namespace {

namespace domain = kestrova::integrations;
using domain::Area;
using nlohmann::json;

// Not found gives 404 and invalid gives 422, each with the error's message. Unavailable, and any
// kind not listed, gives 503 with fixed text that hides the message.
Response answer(const domain::SettingError& error) {
  switch (error.kind) {
    case domain::SettingError::Kind::not_found:
      return responses::error(http::status::not_found, error.message);
    case domain::SettingError::Kind::invalid:
      return responses::error(http::status::unprocessable_entity, error.message);
    case domain::SettingError::Kind::unavailable:
      break;
  }
  return responses::error(http::status::service_unavailable, "project settings unavailable");
}

// The llm area answers in its own shape, {"configured", "config"}; the others answer {"provider",
// "config"}.
json shown(Area area, const std::optional<domain::ProjectSetting>& setting) {
  return area == Area::llm ? llm_setting_json(setting) : setting_json(setting);
}

void register_area(server::Router& router, AppContext& app, Area area) {
  // The path ends in area_name(area), so each area gets its own three routes on one path.
  const auto path = "/api/orchestrator/projects/{slug}/" + std::string(domain::area_name(area));

  router.get(path, [&app, area](const RequestContext& request) -> server::Reply {
    auto setting = domain::load(app.db, std::string(request.path_param("slug")), area);
    if (!setting) return answer(setting.error());
    return responses::ok(shown(area, *setting));
  });

  router.put(path, [&app, area](const RequestContext& request) -> server::Reply {
    // A body that fails to parse is answered with the reply that parse_json_body already built.
    auto body = responses::parse_json_body(request.request());
    if (!body) return std::move(body).error();
    // The area chooses the parser, and its error text becomes the detail of a 422.
    auto setting = area == Area::llm ? llm_setting_from_body(*body) : setting_from_body(*body);
    if (!setting) return responses::error(http::status::unprocessable_entity, setting.error());
    const std::string slug(request.path_param("slug"));
    // save gives back an optional setting; when it is empty, the log line reads "none" and the
    // answer has the empty shape.
    auto saved = domain::save(app.db, slug, area, std::move(*setting));
    if (!saved) return answer(saved.error());
    // The provider only: settings are not secret, but they are the project's business.
    logging::info("kestrova-backend project " + logging::sanitize(slug) + " " +
                  std::string(domain::area_name(area)) + ": " +
                  (*saved ? (*saved)->provider : std::string("none")));
    return responses::ok(shown(area, *saved));
  });

  router.del(path, [&app, area](const RequestContext& request) -> server::Reply {
    const std::string slug(request.path_param("slug"));
    auto cleared = domain::clear(app.db, slug, area);
    if (!cleared) return answer(cleared.error());
    logging::info("kestrova-backend project " + logging::sanitize(slug) + " " +
                  std::string(domain::area_name(area)) + ": none");
    // DELETE answers with the empty shape, the same one GET gives for a project with no setting.
    return responses::ok(shown(area, std::nullopt));
  });
}

}  // namespace

void register_integration_routes(server::Router& router, AppContext& app) {
  router.get("/api/orchestrator/providers", [](const RequestContext&) -> server::Reply {
    return responses::ok(domain::catalogue_json());
  });
  // Each lambda captures its area by value, so each of the three route sets keeps its own area.
  for (const auto area : {Area::tracker, Area::vcs, Area::llm}) register_area(router, app, area);
}

}  // namespace kestrova::api::integrations
