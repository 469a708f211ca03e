/*
 * Reads and ends the active session, which is the sessions row whose ended_at is still NULL.
 * sign_in_status resolves that session's user together with their display name and roles in one
 * read.
 */
#include "identity/session_store.hpp"

#include "identity/team_store.hpp"

namespace kestrova::identity {

using storage::Connection;

Result<std::optional<std::string>> signed_in_user(Connection& connection) {
  return connection.query_one("SELECT user_id FROM sessions WHERE ended_at IS NULL",
                              storage::first_text);
}

Result<std::optional<SignedInUser>> sign_in_status(storage::Database& db) {
  return db.read([](Connection& connection) -> Result<std::optional<SignedInUser>> {
    // An empty override counts as none: nullif turns '' into NULL, so coalesce falls back to the
    // user's own display name.
    auto user = connection.query_one(
        "SELECT u.id, u.email, coalesce(nullif(p.display_name_override, ''), u.display_name)"
        " FROM sessions s JOIN users u ON u.id = s.user_id"
        " LEFT JOIN account_preferences p ON p.user_id = u.id"
        " WHERE s.ended_at IS NULL",
        [](const storage::Statement& row) {
          return SignedInUser{row.text(0), row.text(1), row.text(2), {}};
        });
    // A query error, or nobody signed in, is passed through before any roles are looked up.
    if (!user || !user.value()) return user;
    auto roles = roles_of(connection, user.value()->user_id);
    if (!roles) return std::move(roles).error();
    user.value()->roles = std::move(roles).value();
    return user;
  });
}

Status sign_out(storage::Database& db, SystemClock::time_point now) {
  return db.write([&](Connection& connection) -> Status {
    // Closes every session that is still open, stamping each one with the same time.
    return connection.run("UPDATE sessions SET ended_at = ?1 WHERE ended_at IS NULL",
                          iso8601_utc(now));
  });
}

}  // namespace kestrova::identity
