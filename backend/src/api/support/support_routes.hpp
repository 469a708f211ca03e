#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::support {

// POST /api/diagnostics/send and POST /api/feedback: support reports filed under the data
// directory (see support_reports.hpp).
void register_support_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::support
