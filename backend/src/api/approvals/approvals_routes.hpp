#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::approvals {

// The approvals inbox: pending requests, one request, approve, reject and dismiss.
void register_approvals_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::approvals
