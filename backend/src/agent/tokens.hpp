#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How text is cut for streaming and counted for the budget.
namespace kestrova::agent::tokens {

// Words with the white space that follows each (leading white space joins the first), so that
// the pieces put back together give `text` exactly, line breaks and runs of blanks included.
std::vector<std::string> words(std::string_view text);

// `text` in pieces of about `size` bytes, never splitting a UTF-8 sequence: how tool arguments
// are streamed, as a model would stream them.
std::vector<std::string> chunks(std::string_view text, std::size_t size);

// The usual estimate of one token per four bytes, rounded up.
std::int64_t estimate(std::size_t bytes);

}  // namespace kestrova::agent::tokens
