#pragma once

#include <memory>

#include "agent/runtime.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"
#include "mcp/client_pool.hpp"
#include "mcp/server_store.hpp"
#include "secrets/secret_store.hpp"
#include "storage/database.hpp"
#include "terminal/terminal_service.hpp"
#include "util/task_group.hpp"

namespace kestrova::api {

// What endpoint families need from the rest of the backend. Owned by main and alive for as
// long as the server runs, so handlers may capture references to it. Later families add their
// services here (the agent runtime, ...).
struct AppContext {
  const config::Config& config;
  storage::Database& db;  // add tables through storage/schema.cpp
  journal::Journal& journal;
  // API keys and tokens by variable name, in the data directory.
  std::shared_ptr<secrets::SecretStore> secret_store = secrets::open_store(config.data_dir);
  // Background work of the handlers; joined when the context goes, before the database does.
  std::shared_ptr<TaskGroup> tasks = std::make_shared<TaskGroup>();
  // MCP servers: the documents, and the live servers the agent calls (ended after its runs).
  mcp::Limits mcp_limits = mcp::limits_from_environment();
  std::shared_ptr<mcp::ServerStore> mcp_servers = std::make_shared<mcp::ServerStore>(config.data_dir);
  std::shared_ptr<mcp::ClientPool> mcp_clients =
      std::make_shared<mcp::ClientPool>(mcp_servers, secret_store, mcp_limits);
  // Conversations with the agent; stops its runs (and their commands) when the context goes.
  std::shared_ptr<kestrova::agent::AgentRuntime> agent =
      kestrova::agent::make_runtime_from_environment(db, secret_store, mcp_clients);
  // Pseudo-terminals of the conversations. Last, so that it goes first: no shell outlives us.
  std::shared_ptr<kestrova::terminal::TerminalService> terminal =
      std::make_shared<kestrova::terminal::TerminalService>();
};

}  // namespace kestrova::api
