#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "http/types.hpp"
#include "identity/preferences.hpp"
#include "kestrova/result.hpp"

// Account preferences as the app sends and reads them.
namespace kestrova::api::account {

// The change a PUT body asks for, or the 400 to answer: the body must be a JSON object whose
// known fields have the right types; unknown fields are ignored. A display name is trimmed, and
// a blank one clears the override.
Result<identity::PreferencesChange, Response> parse_change(const std::string& body);

nlohmann::json to_json(const identity::Preferences& preferences);

}  // namespace kestrova::api::account
