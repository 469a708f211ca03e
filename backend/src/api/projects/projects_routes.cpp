#include "api/projects/projects_routes.hpp"

namespace kestrova::api {

void register_projects_routes(server::Router& router, AppContext& app) {
  projects::register_registry_routes(router, app);
  projects::register_create_stream_route(router, app);
  projects::register_takeover_route(router, app);
  projects::register_intake_routes(router, app);
  projects::register_workspace_routes(router, app);
}

}  // namespace kestrova::api
