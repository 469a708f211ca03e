#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/types.hpp"
#include "kestrova/result.hpp"

// The rules of a gate decision, apart from storage: what a request asks for and whether the
// signed-in user may ask it.
namespace kestrova::api::gates {

struct Refusal {
  http::status status;
  std::string detail;
  // A database error.
  Refusal(Error error);
  Refusal(http::status s, std::string text) : status(s), detail(std::move(text)) {}
};

struct DecisionRequest {
  std::string role;
  bool override = false;
  std::optional<std::string> notes;  // trimmed; none when blank
};

// {role} or {role, decision: "override", notes}.
Result<DecisionRequest, Refusal> parse_decision(std::string_view body);

// A gate name as a path segment: lower-case letters, digits, "_" and "-", at most 64.
bool is_gate_name(std::string_view gate);

// Approver roles: the ones that may decide a gate.
bool is_approver_role(std::string_view role);

// The pipeline's gated phases, whose approval is also recorded as a gate decision.
bool is_gated_phase(std::string_view phase);

// The role that decides a gated phase when nobody named one: business for the business phases,
// architect for the others.
std::string_view default_role(std::string_view phase);

// Whether a member holding `roles` may decide in `role`: an admin in every role, anyone else only
// in an approver role they hold. The one rule for gates and approval requests alike.
bool may_decide_as(std::string_view role, const std::vector<std::string>& roles);

// Whether a user holding `roles` may decide `gate` as `request` asks; the refusal says why not.
std::optional<Refusal> refuse(const DecisionRequest& request, std::string_view gate,
                              const std::vector<std::string>& roles);

}  // namespace kestrova::api::gates
