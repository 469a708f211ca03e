#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/gates/gate_decision.hpp"
#include "kestrova/result.hpp"

// Who may decide an approval request, and what a decision asks for: the rules apart from storage.
namespace kestrova::api::approvals {

// What a request says about who should decide it.
struct RequestFacts {
  std::string phase;
  std::optional<std::string> required_role;
  std::optional<std::string> assignee_role;
  std::optional<std::string> requester_user_id;
};

// The signed-in member looking at it.
struct Member {
  std::string user_id;
  std::vector<std::string> roles;
  bool self_approve_allowed = false;
};

// The role a request waits for: its assignee role (none when that is "any"), else its required
// role, else the gate's own role for a gated phase. nullopt: any approver.
std::optional<std::string> role_needed(const RequestFacts& request);

// Why `member` may not decide `request`, nullopt when they may: they must be an approver, hold the
// role it waits for (an admin holds every role), and may decide their own request only with
// self-approval allowed.
std::optional<std::string> why_not(const RequestFacts& request, const Member& member);

// An id as a path segment: 1..128 letters, digits, "-" or "_".
bool is_request_id(std::string_view id);

// A refusal: its status and the detail the client shows (a database error is a 500).
using Refusal = gates::Refusal;

// The body of approve and reject: {} or {"note": text | null}. The note is trimmed; blank means
// none. An empty body counts as {}. Other keys are ignored (the decider is always the session's).
Result<std::optional<std::string>, Refusal> parse_note(std::string_view body);

inline constexpr std::size_t kMaxNote = 4000;

}  // namespace kestrova::api::approvals
