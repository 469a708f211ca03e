#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::app_control {

// GET /api/app/control: kill switch, minimum version and notice, from app-control.json.
void register_app_control_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::app_control
