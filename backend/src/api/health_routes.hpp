#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api {

// GET /api/orchestrator/health: the desktop host polls it until the backend answers.
void register_health_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api
