#include "api/account/preferences.hpp"

#include "api/auth/session_store.hpp"
#include "http/responses.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace kestrova::api::account {

namespace {
constexpr std::size_t kMaxDisplayName = 100;
}

nlohmann::json Preferences::to_json() const {
  return {{"telemetry_opt_in", telemetry_opt_in},
          {"language", language},
          {"display_name_override", or_null(display_name_override)},
          {"updated_at", or_null(updated_at)}};
}

std::string normalise_language(std::string_view text) {
  const auto code = text::to_lower_ascii(text::trim(text));
  const auto primary = code.substr(0, code.find_first_of("-_"));
  return primary == "es" ? "es" : "en";
}

Result<Change, Response> parse_change(const std::string& body) {
  auto result = responses::parse_json_text(body);
  if (!result) return std::move(result).error();
  auto& parsed = *result;
  if (!parsed.is_object()) return responses::bad_request("request body must be a JSON object");
  Change change;
  if (const auto it = parsed.find("telemetry_opt_in"); it != parsed.end()) {
    if (!it->is_boolean()) return responses::bad_request("telemetry_opt_in must be a boolean");
    change.telemetry_opt_in = it->get<bool>();
  }
  if (const auto it = parsed.find("language"); it != parsed.end()) {
    if (!it->is_string()) return responses::bad_request("language must be a string");
    change.language = normalise_language(it->get_ref<const std::string&>());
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
  return std::move(stored).value().value_or(Preferences{});
}

Result<std::optional<Preferences>> apply(storage::Database& db, const Change& change,
                                         SystemClock::time_point now) {
  using Outcome = Result<std::optional<Preferences>>;
  return db.write([&](storage::Connection& connection) -> Outcome {
    auto user = auth::signed_in_user(connection);
    if (!user) return std::move(user).error();
    if (!user.value()) return std::optional<Preferences>();
    const auto& user_id = *user.value();
    auto preferences = load(connection, user_id);
    if (!preferences) return std::move(preferences).error();
    if (change.empty()) return std::optional(std::move(preferences).value());
    if (change.telemetry_opt_in) preferences->telemetry_opt_in = *change.telemetry_opt_in;
    if (change.language) preferences->language = *change.language;
    if (change.sets_display_name) preferences->display_name_override = change.display_name_override;
    preferences->updated_at = iso8601_utc(now);
    auto upsert = connection.run(
        "INSERT INTO account_preferences"
        " (user_id, telemetry_opt_in, language, display_name_override, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT (user_id) DO UPDATE SET telemetry_opt_in = excluded.telemetry_opt_in,"
        " language = excluded.language, display_name_override = excluded.display_name_override,"
        " updated_at = excluded.updated_at",
        user_id, preferences->telemetry_opt_in, preferences->language,
        preferences->display_name_override, preferences->updated_at);
    if (!upsert) return std::move(upsert).error();
    return std::optional(std::move(preferences).value());
  });
}

}  // namespace kestrova::api::account
