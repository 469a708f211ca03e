/*
 * Wires every endpoint family into one router: register_all_routes hands the same Router and
 * AppContext to each family's register function in turn, thirteen calls in all, and each family
 * adds its own routes.
 */
#include "api/routes.hpp"

#include "api/account/preferences_routes.hpp"
#include "api/agent/agent_routes.hpp"
#include "api/app_control/app_control_routes.hpp"
#include "api/approvals/approvals_routes.hpp"
#include "api/auth/auth_routes.hpp"
#include "api/connections/connections_routes.hpp"
#include "api/connections/mcp_routes.hpp"
#include "api/gates/gates_routes.hpp"
#include "api/health_routes.hpp"
#include "api/integrations/integration_routes.hpp"
#include "api/projects/projects_routes.hpp"
#include "api/support/support_routes.hpp"
#include "api/terminal/terminal_routes.hpp"

namespace kestrova::api {

// The AppContext is passed by reference to every family and is captured by reference in the
// support and terminal handlers, so it must outlive the router and every route it serves.
void register_all_routes(server::Router& router, AppContext& app) {
  register_health_routes(router, app);
  app_control::register_app_control_routes(router, app);
  support::register_support_routes(router, app);
  auth::register_auth_routes(router, app);
  account::register_preferences_routes(router, app);
  projects::register_projects_routes(router, app);
  agent::register_agent_routes(router, app);
  connections::register_connections_routes(router, app);
  integrations::register_integration_routes(router, app);
  connections::register_mcp_routes(router, app);
  gates::register_gate_routes(router, app);
  approvals::register_approvals_routes(router, app);
  terminal::register_terminal_routes(router, app);
}

}  // namespace kestrova::api
