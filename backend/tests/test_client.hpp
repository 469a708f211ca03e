#pragma once

#include <boost/beast/http.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// A minimal HTTP client for tests: raw bytes out, one parsed answer back, with a deadline so a
// broken server fails the test instead of hanging it.
namespace kestrova::test {

namespace http = boost::beast::http;
using ClientResponse = http::response<http::string_body>;

// Replaces every "HOST" in `raw` with "127.0.0.1:<port>", sends it, reads one answer.
ClientResponse send_raw(std::uint16_t port, std::string raw);

// Sends `raw` unchanged and reads one answer.
ClientResponse send_bytes(std::uint16_t port, std::string_view raw);

// "GET <target>" with a valid Host and the given extra header lines (each ending in "\r\n").
ClientResponse get(std::uint16_t port, std::string_view target, std::string_view headers = "");

// `method target` with `body` as its JSON body (no body when null) and extra header lines.
ClientResponse send_json(std::uint16_t port, std::string_view method, std::string_view target,
                         const nlohmann::json& body = nullptr, std::string_view headers = "");

// Signs `email` in through the local sign-in page, as the app does. The desktop backend has one
// session, so every later request on `port` is that user's.
void sign_in(std::uint16_t port, std::string_view email = "dev@example.com",
             std::string_view name = "Dev");

// A WebSocket upgrade request for `target` with the given extra header lines.
std::string upgrade_request(std::string_view target, std::string_view headers);

}  // namespace kestrova::test
