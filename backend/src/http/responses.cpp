/*
 * Builds the answers endpoints return. JSON bodies go through one template that sets the type,
 * no-store and the body, and errors are {"detail"} JSON built on it; an HTML page gets strict
 * security headers, a 204 gets no body, and an event stream gets only its header. parse_json_text
 * turns a budget refusal into a 413 or 400 answer a handler can return as it is.
 */
#include "http/responses.hpp"

#include "util/json.hpp"

namespace kestrova::responses {

namespace {

template <class Json>
Response json_reply(http::status status, const Json& body) {
  // 11 is HTTP/1.1 in the response's version numbering.
  Response response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.set(http::field::cache_control, "no-store");
  // Replace, not throw, on invalid UTF-8: outside text (file names, command output) ends up in
  // bodies, and a bad byte must not turn an answer into a 500.
  response.body() = dump_json(body);
  // prepare_payload sets the length headers from the body filled in just above; changing the body
  // after it would leave them stale.
  response.prepare_payload();
  return response;
}

}  // namespace

Response json(http::status status, const nlohmann::json& body) {
  return json_reply(status, body);
}

Response json_in_order(http::status status, const nlohmann::ordered_json& body) {
  return json_reply(status, body);
}

Response error(http::status status, std::string_view detail) {
  return json(status, {{"detail", detail}});
}

Response no_content() {
  Response response{http::status::no_content, 11};
  // prepare_payload sets the length headers for the empty body.
  response.prepare_payload();
  return response;
}

Response html(http::status status, std::string_view document) {
  Response response{status, 11};
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  // The policy allows no scripts, only inline styles, forms that post to this origin, no framing
  // and no base element.
  response.set("Content-Security-Policy",
               "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
               "frame-ancestors 'none'; base-uri 'none'");
  response.set("X-Frame-Options", "DENY");
  response.set("X-Content-Type-Options", "nosniff");
  // same-origin, not no-referrer: with no-referrer a browser sends "Origin: null" on the form's
  // own POST, which the origin screen must refuse.
  response.set("Referrer-Policy", "same-origin");
  response.body() = std::string(document);
  response.prepare_payload();
  return response;
}

Response not_found() {
  return error(http::status::not_found, "Not Found");
}

Response bad_request(std::string_view detail) {
  return error(http::status::bad_request, detail);
}

StreamReply event_stream(std::function<void(std::shared_ptr<StreamSink>)> start) {
  // No Content-Length is set, because the body's length is not known in advance; chunked coding is
  // added when the header is written.
  StreamReply reply{{http::status::ok, 11}, std::move(start)};
  reply.header.set(http::field::content_type, "text/event-stream");
  reply.header.set(http::field::cache_control, "no-cache");
  return reply;
}

Result<nlohmann::json, Response> parse_json_text(std::string_view text, const JsonBudget& budget) {
  JsonRefusal refusal{};
  auto body = parse_within_budget(text, budget, &refusal);
  if (!body) {
    // Only too_large maps to 413; malformed input, too deep nesting and too many values all give
    // 400.
    const auto status = refusal == JsonRefusal::too_large ? http::status::payload_too_large
                                                          : http::status::bad_request;
    return error(status, "request body " + describe(refusal, budget));
  }
  return std::move(*body);
}

Result<nlohmann::json, Response> parse_json_body(const Request& request) {
  return parse_json_text(request.body());
}

}  // namespace kestrova::responses
