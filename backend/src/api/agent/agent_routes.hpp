#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::agent {

// /api/agent: chat and resume streams, history, reset, status and settings.
void register_agent_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::agent
