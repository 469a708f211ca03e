#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::auth {

// Sign-in and session: GET /api/auth/status, POST /api/auth/start, /api/auth/poll,
// /api/auth/signout, and the local sign-in page GET/POST /auth/local/authorize that the
// system browser opens.
void register_auth_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::auth
