#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Who may talk to the backend. The backend listens on loopback, but any web page the user opens
// can still send requests to loopback; these rules make sure only the app itself gets answers.
namespace kestrova::server {

// The app's own origin: the desktop host's scheme origin. Development and test servers are
// admitted only through KESTROVA_ALLOWED_ORIGINS, which the dev and test commands set.
std::vector<std::string> default_allowed_origins();

// The defaults plus the comma-separated origins of `extra` (KESTROVA_ALLOWED_ORIGINS).
// Entries are trimmed; empty entries are ignored; a trailing "/" is dropped because a browser
// never sends one in an Origin header.
std::vector<std::string> allowed_origins(std::optional<std::string_view> extra);

// Origins are compared exactly: "null" (sandboxed frames, file pages) is never allowed.
bool is_origin_allowed(const std::vector<std::string>& allowed, std::string_view origin);

// The Host header must name loopback with the port we actually listen on. A DNS-rebound name
// resolves to 127.0.0.1 too but arrives with its own name in Host, and is refused here.
bool is_host_allowed(std::string_view host, std::uint16_t port);

// The backend's own origin as a browser names it on a page the backend served:
// http://127.0.0.1:<port>, http://localhost:<port> or http://[::1]:<port>.
bool is_own_origin(std::string_view origin, std::uint16_t port);

enum class Verdict {
  allowed,
  missing_host,        // 400: HTTP/1.1 requires Host
  host_not_allowed,    // 403
  origin_not_allowed,  // 403
  cross_site_load,     // 403
};

// A browser's Sec-Fetch-* headers (nullopt when absent: older browsers and other clients).
struct FetchMetadata {
  std::optional<std::string_view> site;
  std::optional<std::string_view> mode;
  std::optional<std::string_view> dest;
};

// A load that another site's page started without an Origin header: an <img>, <script>,
// <object> or frame pointed at us, whose status and timing would tell the page what exists
// here. A page the user navigates to is not one: its opener never sees the answer, and the
// app's own links and the sign-in page arrive that way.
bool is_cross_site_load(const FetchMetadata& fetch);

struct OriginPolicy {
  std::vector<std::string> allowed_origins;
  std::uint16_t port = 0;
};

// Screens one request by its Host and Origin headers (nullopt when absent). A request without
// Origin comes from a non-browser client (the host's health poll, curl) and is allowed unless
// its fetch metadata marks it as a cross-site load. `admit_own_origin` also allows the
// backend's own origin (see Router's Callers).
Verdict check_request(const OriginPolicy& policy, std::optional<std::string_view> host,
                      std::optional<std::string_view> origin, bool admit_own_origin = false,
                      const FetchMetadata& fetch = {});

}  // namespace kestrova::server
