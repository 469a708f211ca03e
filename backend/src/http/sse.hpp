#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// Server-sent event frames, as streamed answers write them, and the chunks of chunked transfer
// coding that carry them.
namespace kestrova::sse {

// `event: <event>\ndata: <data as one-line JSON>\n\n`. Text that is not valid UTF-8 (file
// contents, command output) has each bad byte replaced with U+FFFD instead of failing the frame.
std::string frame(std::string_view event, const nlohmann::json& data);

// `id: <id>\n` (when `id` is not 0), then `event: <event>\ndata: <json_line>\n\n`, for data already
// written as one line of JSON. The id lets a client that comes back ask for what followed.
std::string frame(std::string_view event, std::string_view json_line, std::uint64_t id);

// One chunk: hex size, CRLF, data, CRLF. `data` must not be empty (an empty chunk ends the body).
std::string chunk(std::string_view data);

// The end of a chunked body.
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

}  // namespace kestrova::sse
