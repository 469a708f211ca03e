/*
 * Validates the two inputs of inbox requests, the id path segment and the optional note of a
 * decision body, and turns bad input into malformed refusals.
 */
#include "api/approvals/approval_rules.hpp"

#include <algorithm>

#include "http/responses.hpp"
#include "util/text.hpp"

namespace kestrova::api::approvals {

bool is_request_id(std::string_view id) {
  // For example, "req_7-A" passes, while "" or "a/b" fails.
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

Result<std::optional<std::string>, Refusal> parse_note(std::string_view body) {
  // A body of only whitespace counts as {} and so gives no note.
  if (text::trim(body).empty()) return std::optional<std::string>();
  auto value = responses::parse_json_text(body);
  if (!value || !value->is_object()) return kestrova::gates::malformed("body must be a JSON object");
  const auto note = value->find("note");
  if (note == value->end() || note->is_null()) return std::optional<std::string>();
  if (!note->is_string()) return kestrova::gates::malformed("note must be a string");
  const auto trimmed = text::trim(note->get_ref<const std::string&>());
  // The limit is checked on the trimmed text's size(), so surrounding spaces don't count toward
  // it.
  if (trimmed.size() > kMaxNote) {
    return kestrova::gates::malformed("note must be at most " + std::to_string(kMaxNote) +
                                      " characters");
  }
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace kestrova::api::approvals
