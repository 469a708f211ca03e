#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "identity/auth_types.hpp"
#include "kestrova/result.hpp"
#include "storage/database.hpp"
#include "util/clock.hpp"

// Account preferences: what follows the user across machines (telemetry consent, interface
// language, the name shown for them).
namespace kestrova::identity {

struct Preferences {
  bool telemetry_opt_in = true;
  std::string language = "en";  // "en" or "es"
  std::optional<std::string> display_name_override;
  std::optional<std::string> updated_at;
};

// A partial change; absent fields stay as they are.
struct PreferencesChange {
  std::optional<bool> telemetry_opt_in;
  std::optional<std::string> language;  // already a supported code
  bool sets_display_name = false;       // the body named display_name_override (null included)
  std::optional<std::string> display_name_override;

  bool empty() const { return !telemetry_opt_in && !language && !sets_display_name; }
};

// The supported code for a language text: "es", "ES", "es-MX" -> "es"; anything else -> "en".
std::string normalise_language(std::string_view text);

// The user's preferences (the defaults when none are stored).
Result<Preferences> load(storage::Connection& connection, const std::string& user_id);

// The signed-in user's preferences; not_signed_in when nobody is.
AuthResult<Preferences> load_signed_in(storage::Database& db);

// Merges `change` into the signed-in user's preferences in one transaction and returns the
// result (not_signed_in when nobody is signed in); the time of the change becomes updated_at.
// An empty change writes nothing.
AuthResult<Preferences> apply(storage::Database& db, const PreferencesChange& change,
                              SystemClock::time_point now);

}  // namespace kestrova::identity
