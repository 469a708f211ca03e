#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The bridge's wire format: the page posts {id, cmd, args} as JSON text; the
// host answers that id with a value or an error text.
namespace kestrova::bridge {

struct BridgeCall {
  std::int64_t id = 0;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

struct BridgeReply {
  std::int64_t id = 0;
  bool ok = true;
  nlohmann::json value;  // the result, or the error text
};

// nullopt for text that is not a call (no numeric id, no command name).
std::optional<BridgeCall> parse_call(std::string_view message);

// The script that settles the call in the page.
std::string resolve_script(const BridgeReply& reply);

// The script that delivers an event to the page's listeners.
std::string emit_script(std::string_view event, const nlohmann::json& payload);

}  // namespace kestrova::bridge
