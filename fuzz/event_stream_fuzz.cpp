// The event-stream writer: outside text (file contents, command output, names) in event data,
// framed as server-sent events and carried in chunked transfer coding. Read back the way a
// client does, every event arrives whole, in order, with its data intact (or with U+FFFD where
// the text was not UTF-8).
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "http/sse.hpp"

namespace {

namespace http = boost::beast::http;
using nlohmann::json;

constexpr const char* kEvents[] = {"token", "tool_call", "tool_log", "tool_result", "interrupt",
                                   "error", "budget",    "done",     "log"};

bool is_utf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Pieces separated by 0xff: the first byte names the event, the rest is its text.
  std::vector<std::pair<std::string, std::string>> sent;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const auto end = input.find('\xff');
    const auto piece = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (piece.empty()) continue;
    const auto* event = kEvents[static_cast<unsigned char>(piece[0]) % std::size(kEvents)];
    sent.emplace_back(event, std::string(piece.substr(1)));
  }

  std::string wire =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const auto& [event, text] : sent) {
    const auto frame =
        kestrova::sse::frame(event, json{{"text", text}, {"nested", {{"preview", text}}}});
    wire += kestrova::sse::chunk(frame);
  }
  wire += kestrova::sse::kLastChunk;

  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  parser.eager(true);
  boost::beast::error_code ec;
  const auto used = parser.put(boost::asio::buffer(wire), ec);
  FUZZ_CHECK(!ec, "the chunked body does not parse");
  FUZZ_CHECK(parser.is_done() && used == wire.size(),
             "the chunked body does not end where it should");

  // Server-sent events: a blank line ends an event; "\r\n", "\r" and "\n" all end a line.
  const auto& body = parser.get().body();
  std::size_t at = 0;
  for (const auto& [event, text] : sent) {
    const auto end = body.find("\n\n", at);
    FUZZ_CHECK(end != std::string::npos, "an event without its blank line");
    const auto frame = std::string_view(body).substr(at, end - at);
    at = end + 2;
    FUZZ_CHECK(frame.find('\r') == std::string_view::npos, "a carriage return inside an event");
    const auto newline = frame.find('\n');
    FUZZ_CHECK(newline != std::string_view::npos, "an event of one line");
    FUZZ_CHECK(frame.substr(0, newline) == "event: " + event, "the event name changed");
    const auto data_line = frame.substr(newline + 1);
    FUZZ_CHECK(data_line.starts_with("data: "), "an event without its data line");
    FUZZ_CHECK(data_line.find('\n') == std::string_view::npos, "data on more than one line");
    const auto value = json::parse(data_line.substr(6), nullptr, false);
    FUZZ_CHECK(value.is_object() && value["text"].is_string(), "event data that is not our JSON");
    if (is_utf8(text)) FUZZ_CHECK(value["text"] == text, "event text changed on the way");
    FUZZ_CHECK(value["nested"]["preview"] == value["text"], "nested text differs");
  }
  FUZZ_CHECK(at == body.size(), "bytes after the last event");
  return 0;
}
