#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/result.hpp"
#include "storage/database.hpp"
#include "util/clock.hpp"

// The team as sign-in needs it: the first user founds it, and invite codes let others join.
// Called inside a Database transaction (they take the Connection), so that they commit or roll
// back together with the sign-in that uses them.
namespace kestrova::identity {

// The installation's team, nullopt before the first sign-in.
Result<std::optional<std::string>> team_id(storage::Connection& connection);

// Creates the team with `owner` as its owner and only member, holding the role admin, with
// self-approval allowed.
Result<std::string> found_team(storage::Connection& connection, const std::string& owner,
                               const std::string& name, const std::string& now);

bool is_member(storage::Connection& connection, const std::string& user_id);

// Adds `user_id` to the team with `roles` (in that order).
Status add_member(storage::Connection& connection, const std::string& team_id,
                  const std::string& user_id, const std::vector<std::string>& roles,
                  const std::string& now);

// The roles of `user_id`, empty when not on a team.
Result<std::vector<std::string>> roles_of(storage::Connection& connection,
                                          const std::string& user_id);

struct Invite {
  std::int64_t id = 0;
  std::string team_id;
  std::string email;
  std::string role;
};

// An invite that may still be used: not used, not expired. nullopt otherwise.
Result<std::optional<Invite>> usable_invite_by_token(storage::Connection& connection,
                                                     std::string_view token,
                                                     const std::string& now);
Result<std::optional<Invite>> usable_invite_by_id(storage::Connection& connection, std::int64_t id,
                                                  const std::string& now);
Status mark_invite_used(storage::Connection& connection, std::int64_t id,
                        const std::string& user_id, const std::string& now);

// A new invite code for `email` with `role`, valid until `expires_at`.
Result<std::string> create_invite(storage::Connection& connection, const std::string& team_id,
                                  const std::string& email, const std::string& role,
                                  const std::optional<std::string>& invited_by,
                                  const std::string& now, const std::string& expires_at);

}  // namespace kestrova::identity
