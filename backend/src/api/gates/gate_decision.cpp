#include "api/gates/gate_decision.hpp"

#include <algorithm>
#include <array>

#include "util/text.hpp"

namespace kestrova::api::gates {

using nlohmann::json;

Refusal::Refusal(Error error)
    : status(http::status::internal_server_error), detail(std::move(error.message)) {}

Result<DecisionRequest, Refusal> parse_decision(std::string_view body) {
  const auto value = json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return Refusal{http::status::bad_request, "body must be a JSON object"};
  }
  DecisionRequest request;
  const auto role = value.find("role");
  if (role == value.end() || role->is_null()) {
    return Refusal{http::status::unprocessable_entity, "role required"};
  }
  if (!role->is_string()) return Refusal{http::status::bad_request, "role must be a string"};
  request.role = std::string(text::trim(role->get_ref<const std::string&>()));
  if (request.role.empty()) return Refusal{http::status::unprocessable_entity, "role required"};
  if (const auto decision = value.find("decision"); decision != value.end() && !decision->is_null()) {
    if (!decision->is_string() || (*decision != "override" && *decision != "approve")) {
      return Refusal{http::status::bad_request, "decision must be \"override\" when given"};
    }
    request.override = *decision == "override";
  }
  if (const auto notes = value.find("notes"); notes != value.end() && !notes->is_null()) {
    if (!notes->is_string()) return Refusal{http::status::bad_request, "notes must be a string"};
    const auto trimmed = text::trim(notes->get_ref<const std::string&>());
    if (trimmed.size() > 4000) {
      return Refusal{http::status::bad_request, "notes must be at most 4000 characters"};
    }
    if (!trimmed.empty()) request.notes = std::string(trimmed);
  }
  return request;
}

bool is_gate_name(std::string_view gate) {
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
  const auto holds = [&](std::string_view wanted) {
    return std::find(roles.begin(), roles.end(), wanted) != roles.end();
  };
  return holds("admin") || (is_approver_role(role) && holds(role));
}

std::optional<Refusal> refuse(const DecisionRequest& request, std::string_view gate,
                              const std::vector<std::string>& roles) {
  if (request.override) {
    if (gate != "security") {
      return Refusal{http::status::bad_request, "only the security gate can be overridden"};
    }
    if (request.role != "architect" && request.role != "admin") {
      return Refusal{http::status::forbidden, "an override needs the architect or admin role"};
    }
    if (!request.notes) {
      return Refusal{http::status::unprocessable_entity,
                     "an override needs a justification in notes"};
    }
  }
  if (!is_approver_role(request.role)) {
    return Refusal{http::status::forbidden,
                   "the role " + request.role + " cannot decide gates; approvers are architect, "
                                                "business and admin"};
  }
  if (!may_decide_as(request.role, roles)) {
    return Refusal{http::status::forbidden, "you do not hold the " + request.role + " role"};
  }
  return std::nullopt;
}

}  // namespace kestrova::api::gates
