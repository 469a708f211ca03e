#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// Server-sent event frames, as streamed answers write them.
namespace kestrova::sse {

// `event: <event>\ndata: <data as one-line JSON>\n\n`. Text that is not valid UTF-8 (file
// contents, command output) has each bad byte replaced with U+FFFD instead of failing the frame.
std::string frame(std::string_view event, const nlohmann::json& data);

}  // namespace kestrova::sse
