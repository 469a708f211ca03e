#pragma once

#include "api/app_context.hpp"
#include "server/router.hpp"

namespace kestrova::api::terminal {

// The conversation's terminal: its shell session, working folder, completion, commands, git
// state, and the /ws/terminal WebSocket.
void register_terminal_routes(server::Router& router, AppContext& app);

}  // namespace kestrova::api::terminal
