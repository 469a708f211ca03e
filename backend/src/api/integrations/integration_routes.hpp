#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::integrations {

// GET /api/orchestrator/providers, and GET, PUT and DELETE
// /api/orchestrator/projects/{slug}/tracker, /vcs and /llm.
void register_integration_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::integrations
