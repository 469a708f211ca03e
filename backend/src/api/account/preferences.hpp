#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/types.hpp"
#include "kestrova/result.hpp"
#include "storage/database.hpp"
#include "util/clock.hpp"

// Account preferences: what follows the user across machines (telemetry consent, interface
// language, the name shown for them).
namespace kestrova::api::account {

struct Preferences {
  bool telemetry_opt_in = true;
  std::string language = "en";  // "en" or "es"
  std::optional<std::string> display_name_override;
  std::optional<std::string> updated_at;

  nlohmann::json to_json() const;
};

// A partial change from a PUT body; absent fields stay as they are.
struct Change {
  std::optional<bool> telemetry_opt_in;
  std::optional<std::string> language;  // already a supported code
  bool sets_display_name = false;       // the body named display_name_override (null included)
  std::optional<std::string> display_name_override;

  bool empty() const { return !telemetry_opt_in && !language && !sets_display_name; }
};

// The supported code for a language text: "es", "ES", "es-MX" -> "es"; anything else -> "en".
std::string normalise_language(std::string_view text);

// The change a PUT body asks for, or the 400 to answer: the body must be a JSON object whose
// known fields have the right types; unknown fields are ignored. A display name is trimmed, and
// a blank one clears the override.
Result<Change, Response> parse_change(const std::string& body);

// The user's preferences (the defaults when none are stored).
Result<Preferences> load(storage::Connection& connection, const std::string& user_id);

// Merges `change` into the signed-in user's preferences in one transaction and returns the
// result (nullopt when nobody is signed in); the time of the change becomes updated_at. An
// empty change writes nothing.
Result<std::optional<Preferences>> apply(storage::Database& db, const Change& change,
                                         SystemClock::time_point now);

}  // namespace kestrova::api::account
