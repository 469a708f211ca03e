/*
 * Builds the whole project route table by calling each part's registration in turn on the same
 * router and app.
 */
#include "api/projects/projects_routes.hpp"

namespace kestrova::api::projects {

void register_projects_routes(server::Router& router, AppContext& app) {
  register_registry_routes(router, app);
  register_create_stream_route(router, app);
  register_takeover_route(router, app);
  register_intake_routes(router, app);
  register_workspace_routes(router, app);
}

}  // namespace kestrova::api::projects
