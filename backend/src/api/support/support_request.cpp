/*
 * Turns the raw bodies of the two support requests into checked DiagnosticsRequest and
 * FeedbackRequest values, or into the error Response to send back. Both start in parse_object,
 * which requires a JSON object; only diagnostics also takes an empty or blank body as {}. member()
 * then treats absent and null fields alike, so each optional field keeps its struct default when
 * it is left out. Length limits count UTF-8 characters, not bytes.
 */
#include "api/support/support_request.hpp"

#include <algorithm>

#include "http/responses.hpp"
#include "util/text.hpp"

namespace kestrova::api::support {

namespace {

using nlohmann::json;

// A blank body becomes an empty object only when empty_is_object is set; otherwise it goes to the
// JSON parser, and that parser's failure Response is returned as it is.
Result<json, Response> parse_object(const std::string& body, bool empty_is_object) {
  if (empty_is_object && text::trim(body).empty()) return json::object();
  auto parsed = responses::parse_json_text(body);
  if (!parsed) return std::move(parsed).error();
  if (!parsed->is_object()) return responses::bad_request("request body must be a JSON object");
  return std::move(parsed).value();
}

// The member, or nullptr when it is absent: absent and null mean the same here.
const json* member(const json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Checks only the character set and that the length is a multiple of four, so an empty string
// passes; the text is never decoded.
bool is_base64(std::string_view text) {
  return text.size() % 4 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/' || c == '=';
         });
}

}  // namespace

Result<DiagnosticsRequest, Response> parse_diagnostics_request(const std::string& body) {
  auto object = parse_object(body, /*empty_is_object=*/true);
  if (!object) return std::move(object).error();
  DiagnosticsRequest request;
  if (const auto* lines = member(*object, "tail_lines")) {
    // Zero, negatives and non-integers such as 3.5 are refused rather than clamped.
    if (!lines->is_number_integer() || lines->get<std::int64_t>() < 1) {
      return responses::bad_request("tail_lines must be a positive integer");
    }
    // Large values are cut rather than refused: for example, 2000 becomes kMaxTailLines, 500, and
    // 120 stays 120.
    request.tail_lines =
        std::min<std::size_t>(kMaxTailLines, static_cast<std::size_t>(lines->get<std::int64_t>()));
  }
  if (const auto* note = member(*object, "note")) {
    if (!note->is_string()) return responses::bad_request("note must be a string or null");
    // The limit counts characters with utf8_length, so a 4000-character note in a multibyte script
    // passes even though it is longer than that in bytes.
    if (text::utf8_length(note->get_ref<const std::string&>()) > kMaxNoteLength) {
      return responses::bad_request("note is too long (at most 4000 characters)");
    }
    request.note = note->get<std::string>();
  }
  return request;
}

Result<FeedbackRequest, Response> parse_feedback_request(const std::string& body) {
  auto object = parse_object(body, /*empty_is_object=*/false);
  if (!object) return std::move(object).error();
  FeedbackRequest request;

  const auto* message = member(*object, "message");
  if (message && !message->is_string()) return responses::bad_request("message must be a string");
  // Trimming comes before the empty check, so a message made only of whitespace gets the same 422
  // as a missing one, while a non-string message has already been given a 400.
  const auto trimmed = message ? text::trim(message->get_ref<const std::string&>()) : "";
  if (trimmed.empty()) {
    return responses::error(http::status::unprocessable_entity, "message required");
  }
  if (text::utf8_length(trimmed) > kMaxMessageLength) {
    return responses::bad_request("message is too long (at most 20000 characters)");
  }
  // The stored message is the trimmed text, not the text as sent.
  request.message = std::string(trimmed);

  if (const auto* include = member(*object, "include_diagnostics")) {
    if (!include->is_boolean())
      return responses::bad_request("include_diagnostics must be a boolean");
    request.include_diagnostics = include->get<bool>();
  }
  if (const auto* screenshot = member(*object, "screenshot_b64")) {
    if (!screenshot->is_string() || !is_base64(screenshot->get_ref<const std::string&>())) {
      return responses::bad_request("screenshot_b64 must be base64 text or null");
    }
    request.screenshot_b64 = screenshot->get<std::string>();
  }
  if (const auto* email = member(*object, "contact_email")) {
    if (!email->is_string())
      return responses::bad_request("contact_email must be a string or null");
    const auto address = text::trim(email->get_ref<const std::string&>());
    // A blank or whitespace-only address counts as absent: contact_email stays empty instead of
    // failing the e-mail check.
    if (!address.empty()) {
      if (!text::looks_like_email(address)) {
        return responses::bad_request("contact_email is not an e-mail address");
      }
      request.contact_email = std::string(address);
    }
  }
  return request;
}

}  // namespace kestrova::api::support
