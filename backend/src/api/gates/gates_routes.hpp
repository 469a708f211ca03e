#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::gates {

// The pipeline's gates: decisions (approve, override) checked against the signed-in user's
// roles, the gate records with the security verdict, the audit trail, the security scan and
// the security gate's settings.
void register_gate_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::gates
