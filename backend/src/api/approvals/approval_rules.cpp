#include "api/approvals/approval_rules.hpp"

#include <algorithm>

#include "http/responses.hpp"
#include "util/text.hpp"

namespace kestrova::api::approvals {

namespace {

std::optional<std::string> nonblank(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<std::string> role_needed(const RequestFacts& request) {
  if (const auto assignee = nonblank(request.assignee_role)) {
    if (*assignee == "any") return std::nullopt;
    return assignee;
  }
  if (auto required = nonblank(request.required_role)) return required;
  if (gates::is_gated_phase(request.phase)) return std::string(gates::default_role(request.phase));
  return std::nullopt;
}

std::optional<std::string> why_not(const RequestFacts& request, const Member& member) {
  const bool approver =
      std::any_of(member.roles.begin(), member.roles.end(),
                  [](const std::string& role) { return gates::is_approver_role(role); });
  if (!approver) {
    return "only approvers (architect, business or admin) decide approval requests";
  }
  if (const auto role = role_needed(request); role && !gates::may_decide_as(*role, member.roles)) {
    return "this request waits for the " + *role + " role, which you do not hold";
  }
  if (request.requester_user_id == member.user_id && !member.self_approve_allowed) {
    return "this is your own request, and self-approval is not allowed for you";
  }
  return std::nullopt;
}

bool is_request_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

Result<std::optional<std::string>, Refusal> parse_note(std::string_view body) {
  if (text::trim(body).empty()) return std::optional<std::string>();
  auto value = responses::parse_json_text(body);
  if (!value || !value->is_object()) {
    return Refusal{http::status::bad_request, "body must be a JSON object"};
  }
  const auto note = value->find("note");
  if (note == value->end() || note->is_null()) return std::optional<std::string>();
  if (!note->is_string()) return Refusal{http::status::bad_request, "note must be a string"};
  const auto trimmed = text::trim(note->get_ref<const std::string&>());
  if (trimmed.size() > kMaxNote) {
    return Refusal{http::status::bad_request,
                   "note must be at most " + std::to_string(kMaxNote) + " characters"};
  }
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace kestrova::api::approvals
