#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Who may decide a gate or an approval request: the rules apart from storage.
namespace kestrova::gates {

// A gate name as a path segment: lower-case letters, digits, "_" and "-", at most 64.
bool is_gate_name(std::string_view gate);

// Approver roles: the ones that may decide a gate.
bool is_approver_role(std::string_view role);

// The pipeline's gated phases, whose approval is also recorded as a gate decision.
bool is_gated_phase(std::string_view phase);

// The role that decides a gated phase when nobody named one: business for the business phases,
// architect for the others.
std::string_view default_role(std::string_view phase);

// Whether a member holding `roles` holds `role`: an admin holds every role, anyone else only the
// approver roles they hold.
bool may_decide_as(std::string_view role, const std::vector<std::string>& roles);

// What an approval request (or a bare gate) says about who should decide it.
struct RequestFacts {
  std::string phase;
  std::optional<std::string> required_role;
  std::optional<std::string> assignee_role;
  std::optional<std::string> requester_user_id;
};

// The signed-in member deciding.
struct Member {
  std::string user_id;
  std::vector<std::string> roles;
  bool self_approve_allowed = false;
};

// The role a request waits for: its assignee role (none when that is "any"), else its required
// role, else the gate's own role for a gated phase. nullopt: any approver.
std::optional<std::string> role_needed(const RequestFacts& request);

// The role `member` decides `request` in: `asked` when given, else the role the request waits
// for when they hold it, else admin when they hold it, else their first approver role.
std::optional<std::string> deciding_role(const RequestFacts& request, const Member& member,
                                         const std::optional<std::string>& asked);

// Why `member` may not decide `request` in `role`, nullopt when they may: the role must be an
// approver role they hold (an admin holds every role) and one that decides this request (the
// role it waits for, or admin); their own request only with self-approval allowed.
std::optional<std::string> why_not(const RequestFacts& request, const Member& member,
                                   const std::string& role);

// The same without a role named: whether any role of theirs would do.
std::optional<std::string> why_not(const RequestFacts& request, const Member& member);

}  // namespace kestrova::gates
