#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/types.hpp"
#include "kestrova/result.hpp"

// The bodies of the two support requests, checked. A refusal is the answer to send: 400 for a
// field of the wrong type or size, 422 for feedback without a message.
namespace kestrova::api::support {

inline constexpr std::size_t kMaxTailLines = 500;
inline constexpr std::size_t kMaxNoteLength = 4000;
inline constexpr std::size_t kMaxMessageLength = 20000;

struct DiagnosticsRequest {
  std::size_t tail_lines = kMaxTailLines;  // more than the maximum is cut to it
  std::optional<std::string> note;
};

struct FeedbackRequest {
  std::string message;  // trimmed, not empty
  bool include_diagnostics = false;
  std::optional<std::string> screenshot_b64;
  std::optional<std::string> contact_email;  // trimmed; absent when blank
};

// `body` is the raw request body; an empty body asks for the defaults.
Result<DiagnosticsRequest, Response> parse_diagnostics_request(const std::string& body);
Result<FeedbackRequest, Response> parse_feedback_request(const std::string& body);

}  // namespace kestrova::api::support
