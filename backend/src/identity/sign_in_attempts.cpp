/*
 * Carries a sign-in attempt from start to end in the sign_in_attempts table. start_attempt stores
 * a hashed random state with an expiry, find_attempt lets the app poll it, and complete_attempt or
 * cancel_attempt end it from the sign-in page. Every lookup hashes the caller's state the same
 * way, and load_pending gates both endings so only a pending, unexpired attempt can change.
 * Completion runs in one write transaction: it resolves the user, founds or joins the team through
 * team_store, replaces the active session and marks the attempt signed_in.
 */
#include "identity/sign_in_attempts.hpp"

#include "identity/team_store.hpp"
#include "util/random.hpp"
#include "util/text.hpp"

namespace kestrova::identity {

using storage::Connection;

namespace {

// Attempts are useless a day after they expired; keep the table small.
constexpr std::chrono::hours kAttemptRetention{24};

// One sign_in_attempts row as load reads it; invite_id is empty when the attempt started without
// an invite.
struct Row {
  std::int64_t id;
  std::string provider;
  std::string status;
  std::optional<std::string> error;
  std::string expires_at;
  std::optional<std::int64_t> invite_id;
};

// Looks the attempt up by the SHA-256 hex of `state`, which matches what start_attempt stored.
AuthResult<Row> load(Connection& connection, std::string_view state) {
  auto row = connection.query_one(
      "SELECT id, provider, status, error, expires_at, invite_id FROM sign_in_attempts"
      " WHERE state_hash = ?1",
      [](const storage::Statement& found) {
        return Row{
            found.integer(0), found.text(1),
            found.text(2),    found.optional_text(3),
            found.text(4),    found.is_null(5) ? std::nullopt : std::optional(found.integer(5))};
      },
      random::sha256_hex(state));
  if (!row) return AuthError(std::move(row).error());
  if (!*row) return AuthError(Failure::unknown_attempt, "unknown sign-in attempt");
  return std::move(**row);
}

// The pending attempt for `state`, or why there is none to act on.
AuthResult<Row> load_pending(Connection& connection, std::string_view state,
                             const std::string& now) {
  auto row = load(connection, state);
  if (!row) return row;
  if (row->status != "pending") {
    return AuthError(Failure::closed_attempt, "this sign-in attempt has already ended");
  }
  // Compares the stored text with now as written by iso8601_utc. An expires_at equal to now
  // already counts as expired, the same rule find_attempt uses for its flag.
  if (row->expires_at <= now) {
    return AuthError(Failure::expired_attempt, "sign-in attempt expired");
  }
  return row;
}

// Closes an attempt by overwriting status, error and user_id together, with completed_at recording
// when it ended.
Status end_attempt(Connection& connection, std::int64_t id, std::string_view status,
                   const std::optional<std::string>& error,
                   const std::optional<std::string>& user_id, const std::string& now) {
  return connection.run(
      "UPDATE sign_in_attempts SET status = ?2, error = ?3, user_id = ?4, completed_at = ?5"
      " WHERE id = ?1",
      id, status, error, user_id, now);
}

// The user behind the identity: the one it signed in as before, else the account with the same
// e-mail address, else a new account. The confirmed display name replaces the stored one.
Result<std::string> find_or_create_user(Connection& connection, const std::string& provider,
                                        const LocalIdentity& identity, const std::string& now) {
  const auto subject = text::to_lower_ascii(identity.email);
  auto linked =
      connection.query_one("SELECT user_id FROM identities WHERE provider = ?1 AND subject = ?2",
                           storage::first_text, provider, subject);
  if (!linked) return std::move(linked).error();
  std::optional<std::string> user_id = std::move(linked).value();
  if (!user_id) {
    auto same_email = connection.query_one("SELECT id FROM users WHERE email = ?1",
                                           storage::first_text, identity.email);
    if (!same_email) return std::move(same_email).error();
    user_id = std::move(same_email).value();
  }
  if (user_id) {
    auto update = connection.run("UPDATE users SET display_name = ?2 WHERE id = ?1", *user_id,
                                 identity.display_name);
    if (!update) return std::move(update).error();
  } else {
    user_id = "u_" + random::readable_code(12);
    auto insert = connection.run(
        "INSERT INTO users (id, email, display_name, created_at) VALUES (?1, ?2, ?3, ?4)", *user_id,
        identity.email, identity.display_name, now);
    if (!insert) return std::move(insert).error();
  }
  // On a repeat sign-in the identity row already exists, so only its last_sign_in_at moves.
  auto link = connection.run(
      "INSERT INTO identities (provider, subject, user_id, last_sign_in_at)"
      " VALUES (?1, ?2, ?3, ?4)"
      " ON CONFLICT (provider, subject) DO UPDATE SET last_sign_in_at = excluded.last_sign_in_at",
      provider, subject, *user_id, now);
  if (!link) return std::move(link).error();
  return *user_id;
}

Status start_session(Connection& connection, const std::string& user_id,
                     const std::string& provider, const std::string& now) {
  // Ends every open session first so that at most one stays active; if this fails, nothing is
  // inserted.
  auto end = connection.run("UPDATE sessions SET ended_at = ?1 WHERE ended_at IS NULL", now);
  if (!end) return end;
  auto insert = connection.run(
      "INSERT INTO sessions (id, user_id, provider, started_at) VALUES (?1, ?2, ?3, ?4)",
      "s_" + random::readable_code(16), user_id, provider, now);
  if (!insert) return insert;
  // Makes sure the user has a preferences row and leaves an existing one untouched.
  return connection.run(
      "INSERT INTO account_preferences (user_id) VALUES (?1) ON CONFLICT (user_id) DO NOTHING",
      user_id);
}

}  // namespace

AuthResult<StartedAttempt> start_attempt(storage::Database& db, std::string_view provider,
                                         const std::optional<std::string>& invite_token,
                                         SystemClock::time_point now) {
  return db.write([&](Connection& connection) -> AuthResult<StartedAttempt> {
    const auto now_text = iso8601_utc(now);
    // Deletes attempts that expired more than 24 hours ago. An attempt started at 12:00 expires at
    // 12:10 and is pruned by the first start after 12:10 the next day.
    auto prune = connection.run("DELETE FROM sign_in_attempts WHERE expires_at < ?1",
                                iso8601_utc(now - kAttemptRetention));
    if (!prune) return AuthError(std::move(prune).error());

    std::optional<std::int64_t> invite_id;
    if (invite_token) {
      // The invite is checked here and checked again at completion, because it may stop being
      // usable in between.
      auto invite = usable_invite_by_token(connection, *invite_token, now_text);
      if (!invite) return AuthError(std::move(invite).error());
      if (!invite.value()) return AuthError(Failure::bad_invite, std::string(kBadInvite));
      invite_id = invite.value()->id;
    }

    // The raw state goes back to the app; only its hash is written below.
    StartedAttempt started{random::token(32)};
    auto insert = connection.run(
        "INSERT INTO sign_in_attempts (state_hash, provider, invite_id, created_at, expires_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5)",
        random::sha256_hex(started.state), provider, invite_id, now_text,
        iso8601_utc(now + kAttemptLifetime));
    if (!insert) return AuthError(std::move(insert).error());
    return started;
  });
}

AuthResult<Attempt> find_attempt(storage::Database& db, std::string_view state,
                                 SystemClock::time_point now) {
  return db.read([&](Connection& connection) -> AuthResult<Attempt> {
    auto row = load(connection, state);
    if (!row) return std::move(row).error();
    Attempt attempt{row->provider, row->status, row->error,
                    row->status == "pending" && row->expires_at <= iso8601_utc(now), std::nullopt};
    if (row->invite_id) {
      // Looks up the invite's address for the sign-in page. If no invite row has that id,
      // invite_email stays empty.
      auto email = connection.query_one("SELECT email FROM team_invites WHERE id = ?1",
                                        storage::first_text, *row->invite_id);
      if (!email) return AuthError(std::move(email).error());
      attempt.invite_email = std::move(email).value();
    }
    return attempt;
  });
}

AuthResult<Completion> complete_attempt(storage::Database& db, std::string_view state,
                                        const LocalIdentity& identity,
                                        SystemClock::time_point now) {
  return db.write([&](Connection& connection) -> AuthResult<Completion> {
    const auto now_text = iso8601_utc(now);
    // Only a pending, unexpired attempt goes on; a closed or expired one returns its error before
    // anything is written.
    auto attempt = load_pending(connection, state, now_text);
    if (!attempt) return std::move(attempt).error();

    std::optional<Invite> invite;
    if (attempt->invite_id) {
      auto found = usable_invite_by_id(connection, *attempt->invite_id, now_text);
      if (!found) return AuthError(std::move(found).error());
      // Ends the attempt with an error and returns a Completion rather than an AuthError, so the
      // caller sees a finished attempt with signed_in false and the reason.
      if (!found.value()) {
        // Revoked, used or expired since the start: the attempt cannot end well.
        const std::string reason(kBadInvite);
        if (auto status =
                end_attempt(connection, attempt->id, "error", reason, std::nullopt, now_text);
            !status) {
          return AuthError(std::move(status).error());
        }
        return Completion{false, "", reason};
      }
      // Addresses are compared case-insensitively. A mismatch returns before anything is written
      // here, so the attempt stays pending and can still be confirmed with the right address.
      if (text::to_lower_ascii(found.value()->email) != text::to_lower_ascii(identity.email)) {
        return AuthError(Failure::invite_email_mismatch,
                         "forbidden: this invite was sent to another e-mail address");
      }
      invite = std::move(found.value());
    }

    auto user_id = find_or_create_user(connection, attempt->provider, identity, now_text);
    if (!user_id) return AuthError(std::move(user_id).error());

    auto team = team_id(connection);
    if (!team) return AuthError(std::move(team).error());
    // With no team yet, this user founds it; any invite on this path is not marked used.
    if (!team.value()) {
      // The first user founds the team and administers it.
      auto founded = found_team(connection, *user_id, identity.display_name + "'s team", now_text);
      if (!founded) return AuthError(std::move(founded).error());
    } else if (invite && !is_member(connection, *user_id)) {
      if (auto status = add_member(connection, invite->team_id, *user_id, {invite->role}, now_text);
          !status) {
        return AuthError(std::move(status).error());
      }
      if (auto status = mark_invite_used(connection, invite->id, *user_id, now_text); !status) {
        return AuthError(std::move(status).error());
      }
    }

    // The new session starts before the attempt is marked signed_in, and both happen in this one
    // transaction.
    if (auto status = start_session(connection, *user_id, attempt->provider, now_text); !status) {
      return AuthError(std::move(status).error());
    }
    if (auto status =
            end_attempt(connection, attempt->id, "signed_in", std::nullopt, *user_id, now_text);
        !status) {
      return AuthError(std::move(status).error());
    }
    return Completion{true, *user_id, ""};
  });
}

AuthResult<Done> cancel_attempt(storage::Database& db, std::string_view state,
                                std::string_view reason, SystemClock::time_point now) {
  return db.write([&](Connection& connection) -> AuthResult<Done> {
    const auto now_text = iso8601_utc(now);
    auto attempt = load_pending(connection, state, now_text);
    if (!attempt) return std::move(attempt).error();
    // Stores the caller's reason as the attempt's error and sets no user.
    if (auto status = end_attempt(connection, attempt->id, "error", std::string(reason),
                                  std::nullopt, now_text);
        !status) {
      return AuthError(std::move(status).error());
    }
    return Done{};
  });
}

}  // namespace kestrova::identity
