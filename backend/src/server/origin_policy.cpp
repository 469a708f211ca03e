#include "server/origin_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace kestrova::server {

namespace {

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::vector<std::string> default_allowed_origins() {
  return {"kestrova-ui://localhost"};
}

std::vector<std::string> allowed_origins(std::optional<std::string_view> extra) {
  auto origins = default_allowed_origins();
  std::string_view rest = extra.value_or("");
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    auto entry = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
    if (entry.empty()) continue;
    if (std::find(origins.begin(), origins.end(), entry) == origins.end()) {
      origins.emplace_back(entry);
    }
  }
  return origins;
}

bool is_origin_allowed(const std::vector<std::string>& allowed, std::string_view origin) {
  return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

bool is_host_allowed(std::string_view host, std::uint16_t port) {
  // "[::1]:8005" has colons inside the brackets, so the port separator is the last colon after
  // the closing bracket, if any.
  const auto bracket = host.rfind(']');
  const auto colon = host.rfind(':');
  const bool has_port =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  const auto name = has_port ? host.substr(0, colon) : host;
  if (has_port) {
    const auto digits = host.substr(colon + 1);
    std::uint16_t given = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), given);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() ||
        given != port) {
      return false;
    }
  } else if (port != 80) {
    // Browsers omit the port only when it is the scheme's default.
    return false;
  }
  constexpr std::array<std::string_view, 3> loopback_names = {"127.0.0.1", "localhost", "[::1]"};
  return std::any_of(loopback_names.begin(), loopback_names.end(),
                     [&](std::string_view allowed) { return iequals(name, allowed); });
}

bool is_own_origin(std::string_view origin, std::uint16_t port) {
  const auto suffix = ":" + std::to_string(port);
  for (const std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (origin == "http://" + std::string(host) + suffix) return true;
  }
  return false;
}

bool is_cross_site_load(const FetchMetadata& fetch) {
  if (!fetch.site || !(iequals(*fetch.site, "cross-site") || iequals(*fetch.site, "same-site"))) {
    return false;
  }
  const bool navigation = fetch.mode && iequals(*fetch.mode, "navigate") && fetch.dest &&
                          iequals(*fetch.dest, "document");
  return !navigation;
}

Verdict check_request(const OriginPolicy& policy, std::optional<std::string_view> host,
                      std::optional<std::string_view> origin, bool admit_own_origin,
                      const FetchMetadata& fetch) {
  if (!host) return Verdict::missing_host;
  if (!is_host_allowed(*host, policy.port)) return Verdict::host_not_allowed;
  if (!origin && is_cross_site_load(fetch)) return Verdict::cross_site_load;
  if (origin && !is_origin_allowed(policy.allowed_origins, *origin) &&
      !(admit_own_origin && is_own_origin(*origin, policy.port))) {
    return Verdict::origin_not_allowed;
  }
  return Verdict::allowed;
}

}  // namespace kestrova::server
