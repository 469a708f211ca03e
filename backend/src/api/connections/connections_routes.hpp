#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::connections {

// GET /api/connections/credentials and /api/connections/integrations, and the secrets behind
// them: GET and POST /api/orchestrator/secrets, DELETE /api/orchestrator/secrets/{name}. No
// reply carries a value.
void register_connections_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::connections
