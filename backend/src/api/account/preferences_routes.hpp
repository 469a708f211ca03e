#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::account {

// GET and PUT /api/account/preferences for the signed-in user (401 when nobody is).
void register_preferences_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::account
