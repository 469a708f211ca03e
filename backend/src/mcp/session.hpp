#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kestrova/result.hpp"
#include "mcp/connection.hpp"

// The MCP conversation over a connection: the handshake, the tool list, tool calls.
namespace kestrova::mcp {

inline constexpr const char* kProtocolVersion = "2025-06-18";

struct ToolInfo {
  std::string name;
  std::string description;
  nlohmann::json input_schema = nlohmann::json::object();
};

struct CallResult {
  bool is_error = false;
  std::string text;  // the text of its content, bounded
};

// initialize, then notifications/initialized.
Status initialize(Connection& connection, const Wait& wait);

// tools/list, every page (following nextCursor).
Result<std::vector<ToolInfo>> list_tools(Connection& connection, const Wait& wait);

Result<CallResult> call_tool(Connection& connection, const std::string& tool,
                             const nlohmann::json& arguments, const Wait& wait);

// The initialize request's params.
nlohmann::json initialize_params();

// The tools of one tools/list answer, and its next cursor (empty at the end). Entries without a
// name are left out.
std::vector<ToolInfo> tools_of(const nlohmann::json& result, std::string& next_cursor);

// A tools/call result as text: its text items in order (other kinds named in brackets), cut to
// `limit` bytes with a note.
CallResult call_result_of(const nlohmann::json& result, std::size_t limit);

}  // namespace kestrova::mcp
