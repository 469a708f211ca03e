/*
 * Matches request paths against patterns registered at start-up. add and websocket parse each
 * pattern into literal and parameter segments, and throw on a malformed or duplicate one. match
 * and match_websocket percent-decode the request path, bind it against every pattern and keep the
 * highest-ranked binding; match looks at the method only after that. Parameter values are checked
 * after decoding, so an encoded slash or dot-dot cannot reach a handler's PathParams.
 */
#include "server/router.hpp"

#include <algorithm>
#include <stdexcept>

#include "http/url.hpp"

namespace kestrova::server {

namespace {

// Expects a leading '/', which callers check first, and keeps empty segments. For example, "/"
// gives one empty segment, "/a/" gives "a" and "", and "/a//b" gives "a", "", "b". So a trailing
// or doubled slash changes the segment count.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  path.remove_prefix(1);  // leading "/"
  for (;;) {
    const auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Decoded segments, or nullopt when one is badly encoded (such a path matches no route).
std::optional<std::vector<std::string>> decode_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string> segments;
  for (const auto part : split_path(path)) {
    // Decoding after the split keeps an encoded "%2F" inside its own segment instead of starting a
    // new one; is_safe_param then refuses it if it lands in a parameter.
    auto decoded = url::percent_decode(part);
    if (!decoded) return std::nullopt;
    segments.push_back(std::move(*decoded));
  }
  return segments;
}

// Parameters often end up in file paths; refuse the values that could climb out of a folder.
bool is_safe_param(std::string_view value) {
  // The NUL is spelled with an explicit length because a plain string literal would end at it.
  return !value.empty() && value != "." && value != ".." &&
         value.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Only lowercase ASCII letters, digits and underscores pass, so a pattern with "{Slug}" or
// "{slug-id}" makes add throw.
bool is_param_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

Router::Pattern Router::parse_pattern(std::string_view text) {
  if (text.empty() || text.front() != '/') {
    throw std::invalid_argument("route pattern must start with '/': " + std::string(text));
  }
  Pattern pattern{std::string(text), {}};
  std::vector<std::string_view> names;
  for (const auto part : split_path(text)) {
    // A size of 2 or more lets "{}" count as a parameter with an empty name, which is_param_name
    // then rejects.
    const bool is_param = part.size() >= 2 && part.front() == '{' && part.back() == '}';
    const auto name = is_param ? part.substr(1, part.size() - 2) : part;
    const bool bad_name = is_param && (!is_param_name(name) ||
                                       std::find(names.begin(), names.end(), name) != names.end());
    // Literal segments may not contain braces, '%' or '?'; a literal is compared as it stands
    // against the decoded path segment.
    if (bad_name || (!is_param && name.find_first_of("{}%?") != std::string_view::npos)) {
      throw std::invalid_argument("malformed route pattern: " + std::string(text));
    }
    if (is_param) names.push_back(name);
    pattern.segments.push_back({std::string(name), is_param});
  }
  return pattern;
}

void Router::add(http::verb method, std::string_view pattern_text, Handler handler,
                 Callers callers) {
  auto pattern = parse_pattern(pattern_text);
  // Routes are grouped by exact pattern text. So "/a/{x}" and "/a/{y}" become two routes that bind
  // the same paths; between such equals outranks is false both ways, and the one added first wins.
  auto same = std::find_if(routes_.begin(), routes_.end(),
                           [&](const HttpRoute& r) { return r.pattern.text == pattern.text; });
  if (same == routes_.end()) {
    routes_.push_back({std::move(pattern), {}});
    same = std::prev(routes_.end());
  }
  // emplace fails only when this pattern text already has a handler for this method.
  if (!same->handlers.emplace(method, Entry{std::move(handler), callers}).second) {
    throw std::invalid_argument("duplicate route: " + std::string(http::to_string(method)) + " " +
                                std::string(pattern_text));
  }
}

void Router::websocket(std::string_view pattern_text, WebSocketRoute route) {
  auto pattern = parse_pattern(pattern_text);
  for (const auto& existing : socket_routes_) {
    if (existing.pattern.text == pattern.text) {
      throw std::invalid_argument("duplicate WebSocket route: " + pattern.text);
    }
  }
  socket_routes_.push_back({std::move(pattern), std::move(route)});
}

std::optional<PathParams> Router::bind(const Pattern& pattern,
                                       const std::vector<std::string>& segments) {
  // A pattern binds only paths with exactly its number of segments; a parameter never spans or
  // skips a segment.
  if (pattern.segments.size() != segments.size()) return std::nullopt;
  PathParams params;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& want = pattern.segments[i];
    if (want.is_param) {
      // One unsafe parameter value makes the whole pattern miss, so the path may fall to another
      // pattern or to 404.
      if (!is_safe_param(segments[i])) return std::nullopt;
      params.emplace_back(want.text, segments[i]);
    } else if (want.text != segments[i]) {
      return std::nullopt;
    }
  }
  return params;
}

// Both patterns bind the same path here, so they have equal segment counts. For example, with
// "/projects/presets" the patterns "/projects/presets" and "/projects/{slug}" first differ at
// index 1, where the literal wins.
bool Router::outranks(const Pattern& a, const Pattern& b) {
  for (std::size_t i = 0; i < a.segments.size() && i < b.segments.size(); ++i) {
    if (a.segments[i].is_param != b.segments[i].is_param) return !a.segments[i].is_param;
  }
  // Patterns alike in every position rank equal, so neither outranks the other.
  return false;
}

Router::Match Router::match(http::verb method, std::string_view path) const {
  const auto segments = decode_path(path);
  if (!segments) return NotFound{};
  const HttpRoute* best = nullptr;
  PathParams best_params;
  for (const auto& route : routes_) {
    auto params = bind(route.pattern, *segments);
    // A later route replaces the current best only when it strictly outranks it, so registration
    // order settles ties.
    if (params && (!best || outranks(route.pattern, best->pattern))) {
      best = &route;
      best_params = std::move(*params);
    }
  }
  if (!best) return NotFound{};
  // The method is looked up only on the best-ranked pattern. A lower-ranked pattern that does have
  // this method is not tried, and the answer is 405.
  if (const auto it = best->handlers.find(method); it != best->handlers.end()) {
    return Found{&it->second.handler, std::move(best_params), it->second.callers};
  }
  std::string allow;
  // std::map iterates in the order of the verb values, so the Allow list follows that order, not
  // registration order.
  for (const auto& [verb, handler] : best->handlers) {
    if (!allow.empty()) allow += ", ";
    allow += http::to_string(verb);
  }
  return MethodNotAllowed{std::move(allow)};
}

// Uses the same ranking as match, but over WebSocket routes only and with no method.
std::optional<Router::WebSocketFound> Router::match_websocket(std::string_view path) const {
  const auto segments = decode_path(path);
  if (!segments) return std::nullopt;
  const SocketRoute* best = nullptr;
  PathParams best_params;
  for (const auto& route : socket_routes_) {
    auto params = bind(route.pattern, *segments);
    if (params && (!best || outranks(route.pattern, best->pattern))) {
      best = &route;
      best_params = std::move(*params);
    }
  }
  if (!best) return std::nullopt;
  return WebSocketFound{&best->route, std::move(best_params)};
}

}  // namespace kestrova::server
