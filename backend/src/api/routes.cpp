#include "api/routes.hpp"

#include "api/account/preferences_routes.hpp"
#include "api/agent/agent_routes.hpp"
#include "api/app_control/app_control_routes.hpp"
#include "api/approvals/approvals_routes.hpp"
#include "api/auth/auth_routes.hpp"
#include "api/connections/connections_routes.hpp"
#include "api/gates/gates_routes.hpp"
#include "api/health_routes.hpp"
#include "api/projects/projects_routes.hpp"
#include "api/support/support_routes.hpp"
#include "api/terminal/terminal_routes.hpp"

namespace kestrova::api {

void register_all_routes(server::Router& router, AppContext& app) {
  register_health_routes(router, app);
  register_app_control_routes(router, app);
  register_support_routes(router, app);
  register_auth_routes(router, app);
  register_preferences_routes(router, app);
  register_projects_routes(router, app);
  register_agent_routes(router, app);
  register_connections_routes(router, app);
  register_gate_routes(router, app);
  approvals::register_approvals_routes(router, app);
  register_terminal_routes(router, app);
}

}  // namespace kestrova::api
