/*
 * Registers the health route, which answers 200 with status "ok" and the configured application
 * version.
 */
#include "api/health_routes.hpp"

#include "http/responses.hpp"

namespace kestrova::api {

void register_health_routes(server::Router& router, AppContext& app) {
  router.get("/api/orchestrator/health", [&app](const RequestContext&) {
    return responses::ok({{"status", "ok"}, {"version", app.config.app_version}});
  });
}

}  // namespace kestrova::api
