#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "http/stream.hpp"
#include "http/types.hpp"
#include "kestrova/result.hpp"
#include "util/json.hpp"

// Builders for the answers every endpoint gives. Errors are always JSON {"detail": "..."} so
// that the UI can show the detail text unchanged.
namespace kestrova::responses {

Response json(http::status status, const nlohmann::json& body);
inline Response ok(const nlohmann::json& body) {
  return json(http::status::ok, body);
}
// The same with the members in the order they were put in (a document the user orders).
Response json_in_order(http::status status, const nlohmann::ordered_json& body);
Response error(http::status status, std::string_view detail);
Response no_content();

// A page for the system browser (the local sign-in page), locked down: no scripts, no framing,
// forms post only to the backend itself, nothing cached.
Response html(http::status status, std::string_view document);

Response not_found();  // {"detail":"Not Found"}
Response bad_request(std::string_view detail);

// A server-sent event stream: 200, text/event-stream, not cached. See StreamReply.
StreamReply event_stream(std::function<void(std::shared_ptr<StreamSink>)> start);

// Outside JSON text as a value, or an answer ready to return: 400 when it is malformed, nests
// deeper or holds more values than the budget allows, 413 when it is larger. Every JSON from a
// request goes through here; the budget is checked before a single value is built.
inline constexpr JsonBudget kRequestJsonBudget{8 * 1024 * 1024, kMaxJsonDepth, 250'000};
Result<nlohmann::json, Response> parse_json_text(std::string_view text,
                                                 const JsonBudget& budget = kRequestJsonBudget);

// The request body as JSON (parse_json_text).
Result<nlohmann::json, Response> parse_json_body(const Request& request);

}  // namespace kestrova::responses
