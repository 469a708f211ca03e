#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/deferred.hpp"
#include "http/request_context.hpp"
#include "http/stream.hpp"
#include "http/types.hpp"
#include "http/websocket.hpp"

namespace kestrova::server {

// A handler answers at once (Response), streams (StreamReply) or answers later (DeferredReply).
// Handlers run on I/O threads, possibly several at a time: they must be thread-safe and must not
// block for long.
using Reply = std::variant<Response, StreamReply, DeferredReply>;
using Handler = std::function<Reply(const RequestContext&)>;
using WebSocketRoute = std::function<WebSocketAccept(const RequestContext&)>;

// Which browser pages may call a route. Every route admits the app's own origins and callers
// that send no Origin at all. `app_and_own_pages` also admits the backend's own origin
// (http://127.0.0.1:<port>): the forms of the few pages the backend serves to the system
// browser post back from there. Only routes marked so admit it, so that no other content ever
// served from the backend's origin can drive the API.
enum class Callers { app, app_and_own_pages };

// The route table: method + path pattern -> handler. Patterns are literal segments and
// `{name}` segments that match exactly one non-empty segment, e.g.
// "/api/orchestrator/projects/{slug}/files". A literal segment wins over a `{name}` segment, so
// "/projects/presets" and "/projects/{slug}" can live side by side.
//
// Built once at start-up by the endpoint families' register_* functions, then only read.
class Router {
 public:
  // Throw std::invalid_argument on a malformed pattern or a duplicate route: both are
  // programming errors that must stop the program at start-up.
  void add(http::verb method, std::string_view pattern, Handler handler,
           Callers callers = Callers::app);
  void get(std::string_view pattern, Handler h, Callers callers = Callers::app) {
    add(http::verb::get, pattern, std::move(h), callers);
  }
  void post(std::string_view pattern, Handler h, Callers callers = Callers::app) {
    add(http::verb::post, pattern, std::move(h), callers);
  }
  void put(std::string_view pattern, Handler h) { add(http::verb::put, pattern, std::move(h)); }
  void patch(std::string_view pattern, Handler h) { add(http::verb::patch, pattern, std::move(h)); }
  void del(std::string_view pattern, Handler h) { add(http::verb::delete_, pattern, std::move(h)); }
  void websocket(std::string_view pattern, WebSocketRoute route);

  struct Found {
    const Handler* handler;
    PathParams params;
    Callers callers = Callers::app;
  };
  struct NotFound {};
  struct MethodNotAllowed {
    std::string allow;  // value for the Allow header, e.g. "GET, POST"
  };
  using Match = std::variant<Found, NotFound, MethodNotAllowed>;

  // `path` is the raw (still percent-encoded) path without the query string.
  Match match(http::verb method, std::string_view path) const;

  struct WebSocketFound {
    const WebSocketRoute* route;
    PathParams params;
  };
  std::optional<WebSocketFound> match_websocket(std::string_view path) const;

 private:
  struct Segment {
    std::string text;
    bool is_param;
  };
  struct Pattern {
    std::string text;
    std::vector<Segment> segments;
  };
  struct Entry {
    Handler handler;
    Callers callers;
  };
  struct HttpRoute {
    Pattern pattern;
    std::map<http::verb, Entry> handlers;
  };
  struct SocketRoute {
    Pattern pattern;
    WebSocketRoute route;
  };

  static Pattern parse_pattern(std::string_view text);
  static std::optional<PathParams> bind(const Pattern& pattern,
                                        const std::vector<std::string>& segments);
  // At the first segment where two patterns matching one path differ, a literal outranks a
  // parameter.
  static bool outranks(const Pattern& a, const Pattern& b);

  std::vector<HttpRoute> routes_;
  std::vector<SocketRoute> socket_routes_;
};

}  // namespace kestrova::server
