/*
 * Turns one parsed request into its answer. route looks the path up in the Router, screens Host
 * and Origin with the caller set that the matched route admits, answers preflights, and then calls
 * the handler, turning any exception into a 500. handle_request, handle_upgrade and
 * unreadable_request each pass through screen_request before anything else and add CORS headers to
 * the answer, so the screen and the CORS echo share the one OriginPolicy in SharedState. Only the
 * method, the sanitized path and the status ever reach the log.
 */
#include "server/request_handler.hpp"

#include "http/request_context.hpp"
#include "http/responses.hpp"
#include "http/url.hpp"
#include "logging/log.hpp"

namespace kestrova::server {

namespace {

// Every preflight answer gets this list whatever the route: the verbs that Router's
// get/post/put/patch/del helpers register, plus OPTIONS.
constexpr std::string_view kAllowedMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
// Used only when the preflight names no Access-Control-Request-Headers; otherwise the requested
// list is echoed back as it came.
constexpr std::string_view kDefaultAllowedHeaders = "Content-Type, Authorization, Accept";
// The number of seconds a browser may cache this preflight answer before it asks again.
constexpr std::string_view kPreflightMaxAge = "600";

// Returns the first field with this key and ignores any repeats; callers that must refuse repeats
// check count() themselves, as screen_request does for Host and Origin.
template <class Key>
std::optional<std::string_view> single_header(const http::request_header<>& request, Key key) {
  const auto it = request.find(key);
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value());
}

// A CORS preflight needs both Origin and Access-Control-Request-Method. A bare OPTIONS falls
// through to routing and gets 405 or 404 unless a route registered OPTIONS.
bool is_preflight(const http::request_header<>& request) {
  return request.method() == http::verb::options && request.count(http::field::origin) != 0 &&
         request.count(http::field::access_control_request_method) != 0;
}

// This answer has no Access-Control-Allow-Origin of its own; handle_request adds it afterwards
// through add_cors_headers.
Response preflight_answer(const http::request_header<>& request) {
  auto response = responses::no_content();
  response.set(http::field::access_control_allow_methods, kAllowedMethods);
  const auto requested = single_header(request, http::field::access_control_request_headers);
  response.set(http::field::access_control_allow_headers,
               requested ? *requested : kDefaultAllowedHeaders);
  response.set(http::field::access_control_max_age, kPreflightMaxAge);
  return response;
}

// Only the sanitized path part of the split target is logged, never the query. A target that
// split_target cannot parse is logged as "-".
std::string log_path(const http::request_header<>& request) {
  const auto target = url::split_target(request.target());
  return target ? logging::sanitize(target->path) : std::string("-");
}

Response internal_error(const http::request_header<>& request) {
  // The exception text may quote outside input or secrets, so only the route is logged.
  logging::info("kestrova-backend handler failed: " + std::string(request.method_string()) + " " +
                log_path(request));
  return responses::error(http::status::internal_server_error, "Internal Server Error");
}

Reply route(const SharedState& state, const Request& request) {
  // Matching comes first only because the route decides which origins it admits; nothing of
  // the request is acted on before the screen.
  const auto target = url::split_target(request.target());
  // An unparsable target still gets a NotFound match, so the screen below runs with Callers::app
  // before the 400 goes out.
  auto match = target ? state.router->match(request.method(), target->path)
                      : Router::Match{Router::NotFound{}};
  const auto* matched = std::get_if<Router::Found>(&match);
  // Only a Found match carries a caller set. NotFound and MethodNotAllowed are screened as
  // Callers::app, and that includes an OPTIONS preflight against a route with no OPTIONS handler.
  const auto callers = matched ? matched->callers : Callers::app;
  if (auto refusal = screen_request(state.policy, request, callers)) return std::move(*refusal);
  // The preflight is answered after the screen, so a refused origin gets 403 and not 204. It is
  // also answered before the target and route checks, so a screened preflight gets 204 whatever
  // its path matched.
  if (is_preflight(request)) return preflight_answer(request);
  if (!target) return responses::bad_request("malformed request target");

  if (std::holds_alternative<Router::NotFound>(match)) {
    // A path that only a WebSocket route matches gets 426 instead of 404, which tells the client
    // it came without the upgrade.
    if (state.router->match_websocket(target->path)) {
      return responses::error(http::status::upgrade_required, "WebSocket upgrade required");
    }
    return responses::not_found();
  }
  if (auto* not_allowed = std::get_if<Router::MethodNotAllowed>(&match)) {
    auto response = responses::error(http::status::method_not_allowed, "Method Not Allowed");
    response.set(http::field::allow, not_allowed->allow);
    return response;
  }
  auto& found = std::get<Router::Found>(match);
  // The path parameters are moved out of the match into the context that the handler reads.
  const RequestContext context(request, target->path, target->query, std::move(found.params));
  try {
    // catch (...) also takes exceptions not derived from std::exception; internal_error then logs
    // only the method and path.
    return (*found.handler)(context);
  } catch (...) {
    return internal_error(request);
  }
}

}  // namespace

std::optional<Response> screen_request(const OriginPolicy& policy,
                                       const http::request_header<>& request, Callers callers) {
  // Two Host or Origin headers are a smuggling attempt, never something a browser sends.
  if (request.count(http::field::host) > 1) return responses::bad_request("duplicate Host header");
  if (request.count(http::field::origin) > 1) {
    return responses::error(http::status::forbidden, "origin not allowed");
  }
  // Each Sec-Fetch-* value is its first occurrence. An absent header stays nullopt, and
  // check_request reads that as a client that sends no fetch metadata.
  const FetchMetadata fetch{single_header(request, "Sec-Fetch-Site"),
                            single_header(request, "Sec-Fetch-Mode"),
                            single_header(request, "Sec-Fetch-Dest")};
  // Only routes registered with Callers::app_and_own_pages pass true here, which also admits the
  // backend's own loopback origin on the listening port.
  switch (check_request(policy, single_header(request, http::field::host),
                        single_header(request, http::field::origin),
                        callers == Callers::app_and_own_pages, fetch)) {
    case Verdict::allowed:
      return std::nullopt;
    case Verdict::missing_host:
      return responses::bad_request("missing Host header");
    case Verdict::host_not_allowed:
      return responses::error(http::status::forbidden, "host not allowed");
    case Verdict::origin_not_allowed:
      return responses::error(http::status::forbidden, "origin not allowed");
    case Verdict::cross_site_load:
      return responses::error(http::status::forbidden, "cross-site request not allowed");
  }
  // Reached only for a Verdict outside the listed cases; such a request is refused rather than let
  // through.
  return responses::error(http::status::forbidden, "origin not allowed");
}

void add_cors_headers(http::response_header<>& response, const http::request_header<>& request,
                      const OriginPolicy& policy) {
  const auto origin = single_header(request, http::field::origin);
  // No CORS headers go out when Origin is absent, repeated, or not in the allowed list. The
  // backend's own origin is not in that list, but its pages call it same-origin and need none.
  if (!origin || request.count(http::field::origin) != 1 ||
      !is_origin_allowed(policy.allowed_origins, *origin)) {
    return;
  }
  response.set(http::field::access_control_allow_origin, *origin);
  // Vary: Origin stops a cache from reusing an answer echoed for one origin when serving another.
  response.set(http::field::vary, "Origin");
}

Reply handle_request(const SharedState& state, const Request& request) {
  Reply reply = route(state, request);
  if (auto* response = std::get_if<Response>(&reply)) {
    add_cors_headers(*response, request, state.policy);
  } else if (auto* streamed = std::get_if<StreamReply>(&reply)) {
    add_cors_headers(streamed->header, request, state.policy);
  }  // a deferred answer gets its headers when it is ready (HttpSession::defer)
  return reply;
}

// Screened with the default Callers::app, so no WebSocket route admits the backend's own origin.
WebSocketAccept handle_upgrade(const SharedState& state, const Request& request) {
  auto accept = [&]() -> WebSocketAccept {
    if (auto refusal = screen_request(state.policy, request)) return std::move(*refusal);
    const auto target = url::split_target(request.target());
    if (!target) return responses::bad_request("malformed request target");
    auto found = state.router->match_websocket(target->path);
    if (!found) return responses::not_found();
    const RequestContext context(request, target->path, target->query, std::move(found->params));
    try {
      return (*found->route)(context);
    } catch (...) {
      return internal_error(request);
    }
  }();
  // Only the Response alternative of the accept result gets CORS headers here.
  if (auto* response = std::get_if<Response>(&accept)) {
    add_cors_headers(*response, request, state.policy);
  }
  return accept;
}

// Without a header there is nothing to screen, so the error goes out as given. With a header, a
// failed Host/Origin screen takes precedence over `status`: a too-large request from a refused
// origin is answered 403, not with the passed status.
Response unreadable_request(const OriginPolicy& policy, const http::request_header<>* header,
                            http::status status, std::string_view detail) {
  if (!header) return responses::error(status, detail);
  auto response = screen_request(policy, *header).value_or(responses::error(status, detail));
  add_cors_headers(response, *header, policy);
  return response;
}

// The method is sanitized like the path, since a client can send any token in that position.
std::string request_log_line(const http::request_header<>& request, unsigned status) {
  return logging::sanitize(request.method_string()) + " " + log_path(request) + " " +
         std::to_string(status);
}

}  // namespace kestrova::server
