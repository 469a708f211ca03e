/*
 * Keeps the team tables that sign-in relies on: the team itself, its members with their ordered
 * roles, and invite codes. Each function works on a Connection the caller already holds and writes
 * rows in teams, team_members, member_roles or team_invites. found_team builds on add_member. Both
 * invite lookups share read_invite, so their SELECT must keep the column order id, team_id, email,
 * role.
 */
#include "identity/team_store.hpp"

#include "util/random.hpp"

namespace kestrova::identity {

using storage::Connection;

Result<std::optional<std::string>> team_id(Connection& connection) {
  // The earliest created team counts as the installation's team; a tie on created_at goes to the
  // smaller id.
  return connection.query_one("SELECT id FROM teams ORDER BY created_at, id LIMIT 1",
                              storage::first_text);
}

Result<std::string> found_team(Connection& connection, const std::string& owner,
                               const std::string& name, const std::string& now) {
  const auto id = "t_" + random::readable_code(12);
  auto insert = connection.run(
      "INSERT INTO teams (id, name, owner_user_id, created_at) VALUES (?1, ?2, ?3, ?4)", id, name,
      owner, now);
  if (!insert) return std::move(insert).error();
  // The owner joins through add_member with the single role admin at position 0.
  if (auto status = add_member(connection, id, owner, {"admin"}, now); !status) {
    return std::move(status).error();
  }
  // Alone on the team, the owner would otherwise find no one to decide their own requests in the
  // inbox (as an admin they decide them in the conversation anyway). Members who join start off.
  auto self =
      connection.run("UPDATE team_members SET self_approve_allowed = 1 WHERE user_id = ?1", owner);
  if (!self) return std::move(self).error();
  return id;
}

bool is_member(Connection& connection, const std::string& user_id) {
  auto member = connection.query_one("SELECT user_id FROM team_members WHERE user_id = ?1",
                                     storage::first_text, user_id);
  // A failed query counts as not a member, the same as finding no row.
  return member && member.value();
}

Status add_member(Connection& connection, const std::string& team_id, const std::string& user_id,
                  const std::vector<std::string>& roles, const std::string& now) {
  auto member =
      connection.run("INSERT INTO team_members (user_id, team_id, joined_at) VALUES (?1, ?2, ?3)",
                     user_id, team_id, now);
  if (!member) return member;
  // Each role's position is its index in `roles`, so {"developer", "admin"} stores 0 and 1, and
  // roles_of returns them in that order.
  int position = 0;
  for (const auto& role : roles) {
    auto insert =
        connection.run("INSERT INTO member_roles (user_id, role, position) VALUES (?1, ?2, ?3)",
                       user_id, role, position++);
    // Stops at the first failed insert; rows already written stay in the caller's transaction and
    // commit or roll back with it.
    if (!insert) return insert;
  }
  return Done{};
}

Result<std::vector<std::string>> roles_of(Connection& connection, const std::string& user_id) {
  return connection.query_all(
      "SELECT role FROM member_roles WHERE user_id = ?1 ORDER BY position", storage::first_text,
      user_id);
}

namespace {

// The field order follows the SELECT in both usable-invite queries.
Invite read_invite(const storage::Statement& row) {
  return Invite{row.integer(0), row.text(1), row.text(2), row.text(3)};
}

}  // namespace

Result<std::optional<Invite>> usable_invite_by_token(Connection& connection, std::string_view token,
                                                     const std::string& now) {
  // An invite stops being usable at expires_at itself, so an expires_at equal to now no longer
  // matches.
  return connection.query_one(
      "SELECT id, team_id, email, role FROM team_invites"
      " WHERE token = ?1 AND used_at IS NULL AND expires_at > ?2",
      read_invite, token, now);
}

Result<std::optional<Invite>> usable_invite_by_id(Connection& connection, std::int64_t id,
                                                  const std::string& now) {
  return connection.query_one(
      "SELECT id, team_id, email, role FROM team_invites"
      " WHERE id = ?1 AND used_at IS NULL AND expires_at > ?2",
      read_invite, id, now);
}

Status mark_invite_used(Connection& connection, std::int64_t id, const std::string& user_id,
                        const std::string& now) {
  return connection.run("UPDATE team_invites SET used_at = ?2, used_by = ?3 WHERE id = ?1", id, now,
                        user_id);
}

Result<std::string> create_invite(Connection& connection, const std::string& team_id,
                                  const std::string& email, const std::string& role,
                                  const std::optional<std::string>& invited_by,
                                  const std::string& now, const std::string& expires_at) {
  // The code gets the "inv_" prefix and is returned so the caller can pass it to the invitee.
  const auto token = "inv_" + random::token(18);
  auto insert = connection.run(
      "INSERT INTO team_invites (token, team_id, email, role, invited_by, created_at, expires_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      token, team_id, email, role, invited_by, now, expires_at);
  if (!insert) return std::move(insert).error();
  return token;
}

}  // namespace kestrova::identity
