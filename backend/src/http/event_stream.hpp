#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The bytes of a streamed answer: server-sent event frames, carried in chunked transfer coding.
namespace kestrova::event_stream {

// "event: <event>\ndata: <one-line JSON>\n\n". `event` is one of our own event names (a word,
// no line break). Text in `data` that is not UTF-8 (file contents, command output) becomes
// U+FFFD instead of failing the whole stream.
std::string frame(std::string_view event, const nlohmann::json& data);

// One chunk of chunked transfer coding: hex size, CRLF, data, CRLF. `data` must not be empty
// (an empty chunk is the end of the body).
std::string chunk(std::string_view data);

// The end of a chunked body.
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

}  // namespace kestrova::event_stream
