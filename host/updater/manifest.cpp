#include "updater/manifest.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include "updater/minisign.h"

namespace kestrova::updater {
namespace {

Result<std::string> string_field(const nlohmann::json& object, const char* name,
                                 std::string_view where) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) {
    return Error{"the update manifest has no `" + std::string(name) + "`" + std::string(where)};
  }
  return it->get<std::string>();
}

std::string optional_string(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_loopback(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

struct UrlPart {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

Status check_update_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  const std::string text(url);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return Error{"not a valid update address: " + text};
  }
  char* scheme_raw = nullptr;
  char* host_raw = nullptr;
  curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme_raw, 0);
  curl_url_get(handle.get(), CURLUPART_HOST, &host_raw, 0);
  std::unique_ptr<char, UrlPart> scheme(scheme_raw), host(host_raw);
  const std::string_view scheme_text = scheme ? scheme.get() : "";
  if (scheme_text == "https") return Done{};
  if (scheme_text == "http" && host && is_loopback(host.get())) return Done{};
  return Error{"refused to fetch an update over anything but https: " + text};
}

Result<UpdateOffer> parse_manifest(std::string_view body, std::string_view platform) {
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return Error{"the update manifest is not a JSON object"};
  UpdateOffer offer;
  auto version = string_field(json, "version", "");
  if (!version) return version.error();
  offer.version = version.value();
  offer.notes = optional_string(json, "notes");
  offer.pub_date = optional_string(json, "pub_date");
  offer.raw = json;

  const auto platforms = json.find("platforms");
  const auto entry = platforms != json.end() && platforms->is_object()
                         ? platforms->find(std::string(platform))
                         : json.end();
  if (platforms == json.end() || !platforms->is_object() || entry == platforms->end() ||
      !entry->is_object()) {
    return Error{"the update manifest has no entry for " + std::string(platform)};
  }
  const std::string where = " for " + std::string(platform);
  auto url = string_field(*entry, "url", where);
  if (!url) return url.error();
  auto signature = string_field(*entry, "signature", where);
  if (!signature) return signature.error();
  offer.url = url.value();
  offer.signature = signature.value();
  // The .minisig text may come Base64-encoded, to keep the manifest on one line per field.
  if (offer.signature.find('\n') == std::string::npos) {
    if (auto text = decode_base64(offer.signature)) offer.signature = *text;
  }
  return offer;
}

}  // namespace kestrova::updater
