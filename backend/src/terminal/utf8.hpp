#pragma once

#include <cstddef>
#include <string_view>

// Terminal output arrives in arbitrary pieces; JSON frames must carry whole characters.
namespace kestrova::terminal {

// The length of the longest prefix of `bytes` that does not end inside a UTF-8 sequence that
// more bytes could still complete. Invalid bytes count as complete (they are replaced later).
std::size_t complete_utf8_length(std::string_view bytes);

// The first position at or after `from` that does not fall on a continuation byte.
std::size_t next_char_start(std::string_view bytes, std::size_t from);

}  // namespace kestrova::terminal
