#include "test_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <gtest/gtest.h>
#include <chrono>
#include <stdexcept>

namespace kestrova::test {

namespace net = boost::asio;
namespace beast = boost::beast;

ClientResponse send_raw(std::uint16_t port, std::string raw) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  for (auto at = raw.find("HOST"); at != std::string::npos; at = raw.find("HOST", at)) {
    raw.replace(at, 4, host);
  }
  return send_bytes(port, raw);
}

ClientResponse send_bytes(std::uint16_t port, std::string_view raw) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  stream.expires_after(std::chrono::seconds(10));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  beast::error_code result;
  net::async_write(stream, net::buffer(raw), [&](beast::error_code ec, std::size_t) {
    if (ec) {
      result = ec;
      return;
    }
    http::async_read(stream, buffer, parser,
                     [&](beast::error_code read_ec, std::size_t) { result = read_ec; });
  });
  ioc.run();
  if (result) throw std::runtime_error("request failed: " + result.message());
  return parser.release();
}

ClientResponse get(std::uint16_t port, std::string_view target, std::string_view headers) {
  return send_raw(port, "GET " + std::string(target) + " HTTP/1.1\r\nHost: HOST\r\n" +
                            std::string(headers) + "Connection: close\r\n\r\n");
}

ClientResponse send_json(std::uint16_t port, std::string_view method, std::string_view target,
                         const nlohmann::json& body, std::string_view headers) {
  const auto text = body.is_null() ? std::string() : body.dump();
  return send_raw(port, std::string(method) + " " + std::string(target) +
                            " HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n" +
                            std::string(headers) + "Content-Length: " + std::to_string(text.size()) +
                            "\r\nConnection: close\r\n\r\n" + text);
}

void sign_in(std::uint16_t port, std::string_view email, std::string_view name) {
  const auto started =
      nlohmann::json::parse(send_json(port, "POST", "/api/auth/start", {{"provider", "github"}}).body(),
                            nullptr, false);
  ASSERT_TRUE(started.contains("state")) << started;
  const auto state = started["state"].get<std::string>();
  const auto form = "state=" + state + "&action=continue&email=" + std::string(email) +
                    "&display_name=" + std::string(name);
  const auto page = send_raw(
      port, "POST /auth/local/authorize HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form);
  ASSERT_EQ(page.result_int(), 200) << page.body();
  const auto polled = nlohmann::json::parse(
      send_json(port, "POST", "/api/auth/poll", {{"state", state}}).body(), nullptr, false);
  ASSERT_EQ(polled.value("status", ""), "signed_in") << polled;
}

std::string upgrade_request(std::string_view target, std::string_view headers) {
  return "GET " + std::string(target) +
         " HTTP/1.1\r\nHost: HOST\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
         std::string(headers) + "\r\n";
}

}  // namespace kestrova::test
