/*
 * Decides, without touching storage, which role an approval request or a bare gate waits for and
 * whether a member may decide it. role_needed reads the request's facts, deciding_role picks the
 * role a member would act in, and the two why_not overloads turn a refusal into a readable reason,
 * nullopt meaning allowed. Throughout, may_decide_as lets admin stand in for any role.
 */
#include "gates/decision_rules.hpp"

#include <algorithm>
#include <array>

#include "util/text.hpp"

namespace kestrova::gates {
namespace {

// A role field that trims to nothing counts as absent, so an assignee role of "  " falls through
// to the required role; a kept value comes back trimmed.
std::optional<std::string> nonblank(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool holds(const std::vector<std::string>& roles, std::string_view wanted) {
  return std::find(roles.begin(), roles.end(), wanted) != roles.end();
}

}  // namespace

bool is_gate_name(std::string_view gate) {
  // Example: "security" and "deploy_production" pass, "Security" fails on the capital letter and a
  // 65-character name fails on length.
  if (gate.empty() || gate.size() > 64) return false;
  return std::all_of(gate.begin(), gate.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool is_approver_role(std::string_view role) {
  return role == "architect" || role == "business" || role == "admin";
}

bool is_gated_phase(std::string_view phase) {
  static constexpr std::array<std::string_view, 9> kGated = {"prd",
                                                             "ux_design",
                                                             "architecture",
                                                             "epics_and_stories",
                                                             "estimation",
                                                             "sprint_planning",
                                                             "business_signoff",
                                                             "security",
                                                             "deploy_production"};
  return std::find(kGated.begin(), kGated.end(), phase) != kGated.end();
}

std::string_view default_role(std::string_view phase) {
  return phase == "business_signoff" || phase == "deploy_production" ? "business" : "architect";
}

bool may_decide_as(std::string_view role, const std::vector<std::string>& roles) {
  return holds(roles, "admin") || (is_approver_role(role) && holds(roles, role));
}

// Example: assignee "any" gives nullopt even when required_role is "business"; with neither set,
// phase "security" gives "architect", "deploy_production" gives "business", and an ungated phase
// gives nullopt.
std::optional<std::string> role_needed(const RequestFacts& request) {
  if (const auto assignee = nonblank(request.assignee_role)) {
    if (*assignee == "any") return std::nullopt;
    return assignee;
  }
  if (auto required = nonblank(request.required_role)) return required;
  if (is_gated_phase(request.phase)) return std::string(default_role(request.phase));
  return std::nullopt;
}

std::optional<std::string> deciding_role(const RequestFacts& request, const Member& member,
                                         const std::optional<std::string>& asked) {
  // An asked role is returned unchecked; validating it is left to the three-argument why_not.
  if (asked) return asked;
  if (const auto needed = role_needed(request); needed && may_decide_as(*needed, member.roles)) {
    return needed;
  }
  // Reached when the needed role is missing or not held. An admin acts as admin; anyone else falls
  // back to their first approver role, in stored order, only when no role is needed. Example:
  // needed "business", roles [architect] gives nullopt.
  if (holds(member.roles, "admin")) return std::string("admin");
  if (!role_needed(request)) {
    for (const auto& role : member.roles) {
      if (is_approver_role(role)) return role;
    }
  }
  return std::nullopt;
}

std::optional<std::string> why_not(const RequestFacts& request, const Member& member,
                                   const std::string& role) {
  if (!is_approver_role(role)) {
    return "the role " + role + " cannot decide gates; approvers are architect, business and admin";
  }
  if (!may_decide_as(role, member.roles)) return "you do not hold the " + role + " role";
  // Example: an admin member asking to act as "architect" on a request needing "business" passes
  // the check above but is refused here, since only the role admin itself decides a request that
  // waits for another role.
  if (const auto needed = role_needed(request); needed && role != *needed && role != "admin") {
    const auto what = request.phase.empty() ? std::string("this request") : "the " + request.phase + " gate";
    return what + " waits for the " + *needed + " role, not " + role;
  }
  // A request with no stored requester never matches, since an empty optional compares unequal to
  // any user id.
  if (request.requester_user_id == member.user_id && !member.self_approve_allowed) {
    return "this is your own request, and self-approval is not allowed for you";
  }
  return std::nullopt;
}

std::optional<std::string> why_not(const RequestFacts& request, const Member& member) {
  const bool approver = std::any_of(member.roles.begin(), member.roles.end(),
                                    [](const std::string& role) { return is_approver_role(role); });
  // Checked first, so a member holding no approver role gets this general reason rather than one
  // about the request.
  if (!approver) return "only approvers (architect, business or admin) decide approval requests";
  const auto role = deciding_role(request, member, std::nullopt);
  // deciding_role fails here only when the request needs a role this member neither holds nor
  // covers as admin.
  if (!role) {
    return "this request waits for the " + role_needed(request).value_or("approver") +
           " role, which you do not hold";
  }
  return why_not(request, member, *role);
}

}  // namespace kestrova::gates
