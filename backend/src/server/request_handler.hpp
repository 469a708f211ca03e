#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/types.hpp"
#include "http/websocket.hpp"
#include "server/router.hpp"
#include "server/shared_state.hpp"

// What a request gets, independent of the connection it came on: the Host/Origin screen, CORS,
// preflight answers, routing and the JSON error answers.
namespace kestrova::server {

// The refusal for a request that fails the Host/Origin screen, or nullopt when it may proceed.
// `callers` is what the matched route admits (Callers::app when nothing matched).
std::optional<Response> screen_request(const OriginPolicy& policy,
                                       const http::request_header<>& request,
                                       Callers callers = Callers::app);

// Adds Access-Control-Allow-Origin and Vary when the request came from an allowed origin.
void add_cors_headers(http::response_header<>& response, const http::request_header<>& request,
                      const OriginPolicy& policy);

// The answer to an ordinary (non-upgrade) request. Never throws for a handler's exception: that
// becomes a 500 with a generic detail.
Reply handle_request(const SharedState& state, const Request& request);

// The answer to a WebSocket upgrade request: a refusal, or the handler that takes the connection.
WebSocketAccept handle_upgrade(const SharedState& state, const Request& request);

// The answer to a request that could not be read whole (too large, malformed). `header` is the
// request's header when it was read completely, so the Host/Origin screen still applies.
Response unreadable_request(const OriginPolicy& policy, const http::request_header<>* header,
                            http::status status, std::string_view detail);

// One compact log line: method, path without the query string, status. Nothing else from the
// request is logged, since headers, bodies and queries may carry secrets.
std::string request_log_line(const http::request_header<>& request, unsigned status);

}  // namespace kestrova::server
