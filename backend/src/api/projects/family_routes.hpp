#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

// The pieces of the project family's route table, one file each.
namespace kestrova::projects {

void register_registry_routes(server::Router& router, api::AppContext& app);
void register_create_stream_route(server::Router& router, api::AppContext& app);
void register_takeover_route(server::Router& router, api::AppContext& app);
void register_intake_routes(server::Router& router, api::AppContext& app);
void register_workspace_routes(server::Router& router, api::AppContext& app);

}  // namespace kestrova::projects
