#include "mcp/session.hpp"

#include "util/json.hpp"
#include "util/text.hpp"

namespace kestrova::mcp {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxResultText = 32 * 1024;
constexpr int kMaxPages = 100;  // a server whose cursor never ends must not keep us forever

}  // namespace

json initialize_params() {
  return {{"protocolVersion", kProtocolVersion},
          {"capabilities", json::object()},
          {"clientInfo", {{"name", "kestrova"}, {"version", KESTROVA_VERSION}}}};
}

Status initialize(Connection& connection, const Wait& wait) {
  auto answer = connection.request("initialize", initialize_params(), wait);
  if (!answer) return Error{"initialize failed: " + answer.error().message};
  if (!answer->is_object() || !answer->contains("protocolVersion")) {
    return Error{"initialize failed: the answer is not an MCP initialize result"};
  }
  return connection.notify("notifications/initialized", json::object());
}

std::vector<ToolInfo> tools_of(const json& result, std::string& next_cursor) {
  next_cursor = string_field(result, "nextCursor");
  std::vector<ToolInfo> tools;
  const auto list = result.is_object() ? result.find("tools") : result.end();
  if (!result.is_object() || list == result.end() || !list->is_array()) return tools;
  for (const auto& tool : *list) {
    const auto name = string_field(tool, "name");
    if (name.empty()) continue;
    ToolInfo info{name, string_field(tool, "description"), json::object()};
    if (const auto schema = tool.find("inputSchema"); schema != tool.end() && schema->is_object()) {
      info.input_schema = *schema;
    }
    tools.push_back(std::move(info));
  }
  return tools;
}

Result<std::vector<ToolInfo>> list_tools(Connection& connection, const Wait& wait) {
  std::vector<ToolInfo> tools;
  std::string cursor;
  for (int page = 0; page < kMaxPages; ++page) {
    const json params = cursor.empty() ? json::object() : json{{"cursor", cursor}};
    auto answer = connection.request("tools/list", params, wait);
    if (!answer) return Error{"tools/list failed: " + answer.error().message};
    std::string next;
    auto more = tools_of(*answer, next);
    tools.insert(tools.end(), more.begin(), more.end());
    if (next.empty() || next == cursor) return tools;
    cursor = next;
  }
  return tools;
}

CallResult call_result_of(const json& result, std::size_t limit) {
  CallResult call;
  call.is_error = result.is_object() && result.value("isError", false) == true;
  std::string text;
  const auto content = result.is_object() ? result.find("content") : result.end();
  if (result.is_object() && content != result.end() && content->is_array()) {
    for (const auto& item : *content) {
      const auto type = string_field(item, "type");
      if (!text.empty()) text += "\n";
      if (type == "text") {
        text += string_field(item, "text");
      } else {
        text += "[" + (type.empty() ? std::string("content") : type) + "]";
      }
      if (text.size() > limit) break;
    }
  }
  if (text.empty() && result.is_object() && result.contains("structuredContent")) {
    text = dump_json(result["structuredContent"]);
  }
  if (text.size() > limit) {
    // Cut on a character boundary, and say so.
    text = text::to_valid_utf8(std::string_view(text).substr(0, limit)) + "\n[… cut at " +
           std::to_string(limit / 1024) + " KB]";
  }
  call.text = std::move(text);
  return call;
}

Result<CallResult> call_tool(Connection& connection, const std::string& tool,
                             const json& arguments, const Wait& wait) {
  auto answer =
      connection.request("tools/call", {{"name", tool}, {"arguments", arguments}}, wait);
  if (!answer) return std::move(answer).error();
  return call_result_of(*answer, kMaxResultText);
}

}  // namespace kestrova::mcp
