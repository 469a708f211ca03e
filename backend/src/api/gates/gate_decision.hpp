#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gates/decision_error.hpp"
#include "http/types.hpp"
#include "kestrova/result.hpp"

// What a gate decision request asks for, and how a refused decision reads over HTTP.
namespace kestrova::api::gates {

struct DecisionRequest {
  std::string role;
  bool override = false;
  std::optional<std::string> notes;  // trimmed; none when blank
  std::optional<std::string> approval_id;
  std::optional<std::string> interrupt_id;
};

inline constexpr std::size_t kMaxNotes = 4000;

// {role, decision?: "approve" | "override", notes?, approval_id?, interrupt_id?}, read through
// the guarded JSON parser.
Result<DecisionRequest, kestrova::gates::DecisionError> parse_decision(std::string_view body);

// The status of a refusal: 401, 403, 404, 409, 400, 422 or 500.
http::status status_of(const kestrova::gates::DecisionError& error);

// {"detail", "code"} with the refusal's status. A storage failure is logged under `family` and
// answered without its text.
Response answer(const kestrova::gates::DecisionError& error, std::string_view family);

}  // namespace kestrova::api::gates
