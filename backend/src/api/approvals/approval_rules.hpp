#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gates/decision_error.hpp"
#include "kestrova/result.hpp"

// What an inbox request asks for: the id in its path and the note in its body. Who may decide
// is the decision service's (gates/).
namespace kestrova::api::approvals {

// An id as a path segment: 1..128 letters, digits, "-" or "_".
bool is_request_id(std::string_view id);

using Refusal = kestrova::gates::DecisionError;

// The body of approve and reject: {} or {"note": text | null}. The note is trimmed; blank means
// none. An empty body counts as {}. Other keys are ignored (the decider is always the session's).
Result<std::optional<std::string>, Refusal> parse_note(std::string_view body);

inline constexpr std::size_t kMaxNote = 4000;

}  // namespace kestrova::api::approvals
