/*
 * Reads and updates one user's account preferences in the account_preferences table, finding the
 * user through the active session. load turns a stored row into Preferences or falls back to the
 * struct's defaults. load_signed_in wraps it in a read transaction and apply in a write
 * transaction, each after resolving the signed-in user. apply merges a partial change and then
 * writes the whole row back.
 */
#include "identity/preferences.hpp"

#include "identity/session_store.hpp"
#include "util/text.hpp"

namespace kestrova::identity {

std::string normalise_language(std::string_view text) {
  const auto code = text::to_lower_ascii(text::trim(text));
  // Keeps the text before the first '-' or '_', or all of it when there is neither, so "  ES_ar "
  // trims and lowers to "es_ar" and then becomes "es".
  const auto primary = code.substr(0, code.find_first_of("-_"));
  return primary == "es" ? "es" : "en";
}

Result<Preferences> load(storage::Connection& connection, const std::string& user_id) {
  auto stored = connection.query_one(
      "SELECT telemetry_opt_in, language, display_name_override, updated_at"
      " FROM account_preferences WHERE user_id = ?1",
      [](const storage::Statement& row) {
        Preferences preferences;
        preferences.telemetry_opt_in = row.integer(0) != 0;
        preferences.language = row.text(1);
        preferences.display_name_override = row.optional_text(2);
        preferences.updated_at = row.optional_text(3);
        return preferences;
      },
      user_id);
  if (!stored) return std::move(stored).error();
  // No row means the user has never saved preferences, so they get the defaults: telemetry on,
  // language "en" and no override.
  return std::move(stored).value().value_or(Preferences{});
}

AuthResult<Preferences> load_signed_in(storage::Database& db) {
  return db.read([](storage::Connection& connection) -> AuthResult<Preferences> {
    auto user = signed_in_user(connection);
    if (!user) return AuthError(std::move(user).error());
    if (!user.value()) return AuthError(Failure::not_signed_in, "not signed in");
    auto loaded = load(connection, *user.value());
    if (!loaded) return AuthError(std::move(loaded).error());
    return std::move(loaded).value();
  });
}

AuthResult<Preferences> apply(storage::Database& db, const PreferencesChange& change,
                              SystemClock::time_point now) {
  return db.write([&](storage::Connection& connection) -> AuthResult<Preferences> {
    auto user = signed_in_user(connection);
    if (!user) return AuthError(std::move(user).error());
    if (!user.value()) return AuthError(Failure::not_signed_in, "not signed in");
    const auto& user_id = *user.value();
    auto preferences = load(connection, user_id);
    if (!preferences) return AuthError(std::move(preferences).error());
    // An empty change returns the stored values without touching the table or updated_at.
    if (change.empty()) return std::move(preferences).value();
    if (change.telemetry_opt_in) preferences->telemetry_opt_in = *change.telemetry_opt_in;
    if (change.language) preferences->language = *change.language;
    // Copies the optional as it is, so a change that names the override with no value clears it.
    if (change.sets_display_name) preferences->display_name_override = change.display_name_override;
    preferences->updated_at = iso8601_utc(now);
    // Writes every column, not just the changed ones, and inserts the row when the user has none
    // yet.
    auto upsert = connection.run(
        "INSERT INTO account_preferences"
        " (user_id, telemetry_opt_in, language, display_name_override, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT (user_id) DO UPDATE SET telemetry_opt_in = excluded.telemetry_opt_in,"
        " language = excluded.language, display_name_override = excluded.display_name_override,"
        " updated_at = excluded.updated_at",
        user_id, preferences->telemetry_opt_in, preferences->language,
        preferences->display_name_override, preferences->updated_at);
    if (!upsert) return AuthError(std::move(upsert).error());
    return std::move(preferences).value();
  });
}

}  // namespace kestrova::identity
