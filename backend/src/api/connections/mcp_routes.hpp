#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::connections {

// The MCP servers: templates, the global and per-project documents (read, written whole,
// installed from a template) and the test that starts each enabled server and lists its tools.
void register_mcp_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::connections
