#include "agent/tools/mcp_call.hpp"

#include <algorithm>
#include <set>

#include "util/json.hpp"

namespace kestrova::agent::tools {
namespace {

using nlohmann::json;

constexpr std::string_view kPrefix = "mcp__";
constexpr std::size_t kMaxToolName = 64;

std::string safe(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    out += allowed ? c : '_';
  }
  return out;
}

std::string command_line(const mcp::ServerConfig& server) {
  if (!mcp::uses_stdio(server)) return server.url;
  std::string line = server.command;
  for (const auto& arg : server.args) line += " " + arg;
  return line;
}

// A schema a model API takes: an object schema, without the meta-schema marker.
json parameters_of(const json& schema) {
  json parameters = schema.is_object() ? schema : json::object();
  parameters.erase("$schema");
  if (string_field(parameters, "type") != "object") parameters["type"] = "object";
  if (!parameters.contains("properties")) parameters["properties"] = json::object();
  return parameters;
}

// The call a result is about, beside it.
json shown_call(const json& proposal) {
  const auto call = proposal.value("mcp", json::object());
  return {{"server", string_field(call, "server")}, {"mcp_tool", string_field(call, "tool")}};
}

}  // namespace

bool is_mcp_tool(std::string_view name) { return name.starts_with(kPrefix); }

std::string mcp_tool_name(std::string_view server, std::string_view tool) {
  return std::string(kPrefix) + safe(server) + "__" + safe(tool);
}

std::vector<McpOffer> mcp_offers(const std::vector<mcp::ServerTools>& servers) {
  std::vector<McpOffer> offers;
  std::set<std::string> taken;
  for (const auto& server : servers) {
    if (!server.tools) continue;
    for (const auto& tool : server.tools.value()) {
      auto name = mcp_tool_name(server.server, tool.name);
      if (name.size() > kMaxToolName || !taken.insert(name).second) continue;
      auto description = tool.description.empty() ? tool.name : tool.description;
      description = "[MCP server " + server.server + "] " + description +
                    " (The user approves every call before it runs.)";
      json definition{{"name", name},
                      {"description", description},
                      {"parameters", parameters_of(tool.input_schema)}};
      offers.push_back(McpOffer{name, McpTarget{server.server, tool.name}, std::move(definition)});
    }
  }
  return offers;
}

json mcp_proposal(const std::string& call_id, const std::string& tool_name,
                  const McpTarget& target, const json& arguments,
                  const mcp::ServerConfig& server) {
  const json call{{"server", target.server}, {"tool", target.tool}, {"arguments", arguments}};
  auto shown = call;
  shown["server_command"] = command_line(server);
  return {{"action_request", {{"action", kMcpAction}, {"args", call}}},
          {"tool_call_id", call_id},
          {"tool", tool_name},
          {"command", target.server + " " + target.tool + " " + dump_json(arguments)},
          {"mcp", std::move(shown)}};
}

std::string server_fingerprint(const mcp::ServerConfig& server) {
  return dump_json(mcp::to_entry(server));
}

ToolResult mcp_denied(const json& proposal) {
  auto result = answer(string_field(proposal, "tool"), false,
                       dump_json(json{{"blocked", true}, {"reason", "Denied by the user"}}));
  result.outcome.denied = true;
  result.shown = shown_call(proposal);
  return result;
}

ToolResult mcp_answer(const json& proposal, const Result<mcp::CallResult>& called) {
  const auto tool = string_field(proposal, "tool");
  auto result = called ? answer(tool, !called->is_error,
                                called->text.empty() ? "(no text in the answer)" : called->text)
                       : answer(tool, false, "Error: " + called.error().message);
  result.shown = shown_call(proposal);
  result.shown["is_error"] = !result.outcome.ok;
  return result;
}

}  // namespace kestrova::agent::tools
