#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api {

// Registers every endpoint family. A new family is one register_* call here.
void register_all_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api
