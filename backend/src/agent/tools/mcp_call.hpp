#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "agent/provider.hpp"
#include "agent/tools/tool.hpp"
#include "mcp/client_pool.hpp"
#include "mcp/server_document.hpp"

// Calls of MCP servers' tools. Each waits for the user's decision, like a proposed command:
// the card shows the server, the tool and the exact arguments, and allowing it sends exactly
// those to the server as it was configured then.
namespace kestrova::agent::tools {

// The interrupt's action for a call of an MCP tool (run_shell's is "run_shell").
inline constexpr const char* kMcpAction = "mcp_tool";

// Whether a tool name is a model-facing MCP tool name ("mcp__<server>__<tool>").
bool is_mcp_tool(std::string_view name);

// "mcp__<server>__<tool>", every character outside [A-Za-z0-9_-] as "_", at most 64 characters
// (what the model APIs accept).
std::string mcp_tool_name(std::string_view server, std::string_view tool);

// What a model is offered of the servers that came up: one entry per tool, names kept unique
// (a tool whose name collides or does not fit is left out).
std::vector<McpOffer> mcp_offers(const std::vector<mcp::ServerTools>& servers);

// The interrupt for a call: {"action_request": {"action": "mcp_tool", "args": {"server",
// "tool", "arguments"}}, "tool_call_id", "tool", "command" (the call in one line), "mcp":
// {"server", "tool", "arguments", "server_command"}}.
nlohmann::json mcp_proposal(const std::string& call_id, const std::string& tool_name,
                            const McpTarget& target, const nlohmann::json& arguments,
                            const mcp::ServerConfig& server);

// The server's settings as the proposal saw them, kept with the interrupt to compare at the
// decision.
std::string server_fingerprint(const mcp::ServerConfig& server);

// What the provider and the client hear of a denied call.
ToolResult mcp_denied(const nlohmann::json& proposal);

// The answer of a call (or why it failed), for the provider and the client.
ToolResult mcp_answer(const nlohmann::json& proposal, const Result<mcp::CallResult>& result);

}  // namespace kestrova::agent::tools
