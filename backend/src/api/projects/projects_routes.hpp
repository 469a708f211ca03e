#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::projects {

// The project registry and everything that brings a project or its material in: listing,
// creating (plain and streamed), taking over, deleting, status, presets, uploads, PRD import.
void register_projects_routes(server::Router& router, AppContext& app);

// The parts of the family's route table, one file each.
void register_registry_routes(server::Router& router, AppContext& app);
void register_create_stream_route(server::Router& router, AppContext& app);
void register_takeover_route(server::Router& router, AppContext& app);
void register_intake_routes(server::Router& router, AppContext& app);
void register_workspace_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::projects
