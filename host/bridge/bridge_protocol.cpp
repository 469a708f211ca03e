#include "bridge/bridge_protocol.h"

namespace kestrova::bridge {

std::optional<BridgeCall> parse_call(std::string_view message) {
  const auto json = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto id = json.find("id");
  const auto cmd = json.find("cmd");
  if (id == json.end() || !id->is_number_integer() || cmd == json.end() || !cmd->is_string()) {
    return std::nullopt;
  }
  BridgeCall call{id->get<std::int64_t>(), cmd->get<std::string>(), nlohmann::json::object()};
  if (const auto args = json.find("args"); args != json.end() && args->is_object()) {
    call.args = *args;
  }
  return call;
}

namespace {

// JSON text is a JavaScript expression, apart from two line terminators that
// JSON allows inside strings; dump() escapes non-ASCII, which covers them.
std::string js_value(const nlohmann::json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string resolve_script(const BridgeReply& reply) {
  return "window.__KESTROVA_HOST__&&window.__KESTROVA_HOST__.__resolve(" +
         std::to_string(reply.id) + "," + (reply.ok ? "true" : "false") + "," +
         js_value(reply.value) + ");";
}

std::string emit_script(std::string_view event, const nlohmann::json& payload) {
  return "window.__KESTROVA_HOST__&&window.__KESTROVA_HOST__.__emit(" +
         js_value(nlohmann::json(std::string(event))) + "," + js_value(payload) + ");";
}

}  // namespace kestrova::bridge
