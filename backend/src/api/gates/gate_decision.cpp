/*
 * Turns the body of a gate decision request into a DecisionRequest, and turns a refused decision
 * into an HTTP answer. parse_decision checks role, decision, notes and then the two optional ids,
 * and returns the first refusal it meets; id_field holds the check the two ids share. status_of
 * maps each refusal kind to a status, and answer builds the {"detail", "code"} body from it. A
 * storage failure is logged, and the client gets only fixed text.
 */
#include "api/gates/gate_decision.hpp"

#include "http/responses.hpp"
#include "logging/log.hpp"
#include "util/text.hpp"

namespace kestrova::api::gates {

using kestrova::gates::DecisionError;
using kestrova::gates::Refused;
using nlohmann::json;

namespace {

// An optional id field: a non-empty string of at most 128 bytes, or absent/null.
Result<std::optional<std::string>, DecisionError> id_field(const json& body, const char* key) {
  const auto it = body.find(key);
  // Absent and null both mean no id, so the result is an empty optional rather than an error.
  if (it == body.end() || it->is_null()) return std::optional<std::string>();
  // The string is checked as sent, without trimming, so the 128-byte limit counts every byte. A
  // 129-byte id is refused as malformed.
  if (!it->is_string() || it->get_ref<const std::string&>().empty() ||
      it->get_ref<const std::string&>().size() > 128 ||
      text::has_control_characters(it->get_ref<const std::string&>())) {
    return kestrova::gates::malformed(std::string(key) + " must be an id");
  }
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<DecisionRequest, DecisionError> parse_decision(std::string_view body) {
  auto parsed = responses::parse_json_text(body);
  if (!parsed || !parsed->is_object()) {
    return kestrova::gates::malformed("body must be a JSON object");
  }
  const auto& value = *parsed;
  DecisionRequest request;
  const auto role = value.find("role");
  // A missing or null role is invalid (422) and a non-string role is malformed (400). A role made
  // only of blanks, such as "  ", trims to "" and is refused as invalid at the check below.
  if (role == value.end() || role->is_null()) return kestrova::gates::invalid("role required");
  if (!role->is_string()) return kestrova::gates::malformed("role must be a string");
  request.role = std::string(text::trim(role->get_ref<const std::string&>()));
  if (request.role.empty()) return kestrova::gates::invalid("role required");
  // The decision is optional. When it is absent or null, override stays false, so the request
  // means approve.
  if (const auto decision = value.find("decision"); decision != value.end() && !decision->is_null()) {
    if (!decision->is_string() || (*decision != "override" && *decision != "approve")) {
      return kestrova::gates::malformed("decision must be \"approve\" or \"override\" when given");
    }
    request.override = *decision == "override";
  }
  if (const auto notes = value.find("notes"); notes != value.end() && !notes->is_null()) {
    if (!notes->is_string()) return kestrova::gates::malformed("notes must be a string");
    const auto trimmed = text::trim(notes->get_ref<const std::string&>());
    // The limit applies after trimming, so surrounding whitespace is not counted. Notes that trim
    // to nothing leave request.notes unset.
    if (trimmed.size() > kMaxNotes) {
      return kestrova::gates::malformed("notes must be at most 4000 characters");
    }
    if (!trimmed.empty()) request.notes = std::string(trimmed);
  }
  // The ids are read last, so a body with both a bad role and a bad approval_id reports the role.
  auto approval = id_field(value, "approval_id");
  if (!approval) return std::move(approval).error();
  request.approval_id = std::move(approval).value();
  auto interrupt = id_field(value, "interrupt_id");
  if (!interrupt) return std::move(interrupt).error();
  request.interrupt_id = std::move(interrupt).value();
  return request;
}

http::status status_of(const DecisionError& error) {
  switch (error.kind) {
    case Refused::not_signed_in:
      return http::status::unauthorized;
    case Refused::forbidden:
      return http::status::forbidden;
    case Refused::not_found:
      return http::status::not_found;
    case Refused::conflict:
      return http::status::conflict;
    case Refused::malformed:
      return http::status::bad_request;
    case Refused::invalid:
      return http::status::unprocessable_entity;
    // A storage refusal breaks out of the switch and falls through to the 500 below, as does any
    // value not listed here.
    case Refused::storage:
      break;
  }
  return http::status::internal_server_error;
}

Response answer(const DecisionError& error, std::string_view family) {
  // A storage failure's detail is logged only after sanitizing. The client sees the fixed text and
  // the code "storage", never the detail itself.
  if (error.kind == Refused::storage) {
    logging::info("kestrova-backend " + std::string(family) +
                  " failed: " + logging::sanitize(error.detail));
    return responses::json(http::status::internal_server_error,
                           {{"detail", "Internal Server Error"}, {"code", "storage"}});
  }
  return responses::json(status_of(error), {{"detail", error.detail}, {"code", error.code}});
}

}  // namespace kestrova::api::gates
