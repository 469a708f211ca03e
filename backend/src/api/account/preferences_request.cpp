#include "api/account/preferences_request.hpp"

#include "http/responses.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace kestrova::api::account {

namespace {
constexpr std::size_t kMaxDisplayName = 100;
}

Result<identity::PreferencesChange, Response> parse_change(const std::string& body) {
  auto result = responses::parse_json_text(body);
  if (!result) return std::move(result).error();
  auto& parsed = *result;
  if (!parsed.is_object()) return responses::bad_request("request body must be a JSON object");
  identity::PreferencesChange change;
  if (const auto it = parsed.find("telemetry_opt_in"); it != parsed.end()) {
    if (!it->is_boolean()) return responses::bad_request("telemetry_opt_in must be a boolean");
    change.telemetry_opt_in = it->get<bool>();
  }
  if (const auto it = parsed.find("language"); it != parsed.end()) {
    if (!it->is_string()) return responses::bad_request("language must be a string");
    change.language = identity::normalise_language(it->get_ref<const std::string&>());
  }
  if (const auto it = parsed.find("display_name_override"); it != parsed.end()) {
    change.sets_display_name = true;
    if (!it->is_null()) {
      if (!it->is_string()) {
        return responses::bad_request("display_name_override must be a string or null");
      }
      const auto name = text::trim(it->get_ref<const std::string&>());
      if (text::utf8_length(name) > kMaxDisplayName) {
        return responses::bad_request("display_name_override is too long (at most 100 characters)");
      }
      if (text::has_control_characters(name)) {
        return responses::bad_request("display_name_override must be one line of text");
      }
      if (!name.empty()) change.display_name_override = std::string(name);
    }
  }
  return change;
}

nlohmann::json to_json(const identity::Preferences& preferences) {
  return {{"telemetry_opt_in", preferences.telemetry_opt_in},
          {"language", preferences.language},
          {"display_name_override", or_null(preferences.display_name_override)},
          {"updated_at", or_null(preferences.updated_at)}};
}

}  // namespace kestrova::api::account
