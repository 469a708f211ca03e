/*
 * Reads and ends the backend's active session, which is any row in sessions with a null ended_at.
 * Reads go through db.read and the sign-out goes through db.write.
 */
#include "api/auth/session_store.hpp"

#include "api/auth/team_store.hpp"

namespace kestrova::api::auth {

using storage::Connection;

Result<std::optional<std::string>> signed_in_user(Connection& connection) {
  // This takes the first matching row's user_id, or nullopt when no session is open.
  return connection.query_one("SELECT user_id FROM sessions WHERE ended_at IS NULL",
                              storage::first_text);
}

Result<nlohmann::json> sign_in_status(storage::Database& db) {
  return db.read([](Connection& connection) -> Result<nlohmann::json> {
    // An empty override is turned into NULL by nullif, so coalesce falls back to the user's own
    // name. The LEFT JOIN keeps users who have no preferences row.
    auto query = connection.prepare(
        "SELECT u.id, u.email, coalesce(nullif(p.display_name_override, ''), u.display_name)"
        " FROM sessions s JOIN users u ON u.id = s.user_id"
        " LEFT JOIN account_preferences p ON p.user_id = u.id"
        " WHERE s.ended_at IS NULL");
    if (!query) return std::move(query).error();
    auto row = query->step();
    if (!row) return std::move(row).error();
    // No row means nobody is signed in. That is a normal answer, not an error.
    if (!row.value()) return nlohmann::json{{"signed_in", false}, {"user", nullptr}};
    const auto user_id = query->text(0);
    auto roles = roles_of(connection, user_id);
    if (!roles) return std::move(roles).error();
    return nlohmann::json{{"signed_in", true},
                          {"user",
                           {{"user_id", user_id},
                            {"email", query->text(1)},
                            {"display_name", query->text(2)},
                            {"roles", roles.value()}}}};
  });
}

Status sign_out(storage::Database& db, SystemClock::time_point now) {
  return db.write([&](Connection& connection) -> Status {
    // This ends every open session at once, stamping each with the same UTC time.
    return connection.run("UPDATE sessions SET ended_at = ?1 WHERE ended_at IS NULL",
                          iso8601_utc(now));
  });
}

}  // namespace kestrova::api::auth
