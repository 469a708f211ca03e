#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api {

// The project registry and everything that brings a project or its material in: listing,
// creating (plain and streamed), taking over, deleting, status, presets, uploads, PRD import.
void register_project_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api
