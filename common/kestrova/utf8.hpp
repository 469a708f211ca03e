#pragma once

#include <cstddef>
#include <string_view>

// Walking UTF-8 one character at a time, the way a lossy decoder does; the backend and the
// desktop host both decide validity and U+FFFD replacement with it.
namespace kestrova::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// What the bytes at one position hold: one well-formed character of `length` bytes (`valid`:
// no overlong form, surrogate or code point above U+10FFFF), or else the maximal prefix of one
// (at least 1 byte), which is replaced as a unit; `cut` when that prefix is only wrong for
// ending where the text ends.
struct Step {
  std::size_t length;
  bool valid;
  bool cut = false;
};

// `at` must be a position inside `text`.
constexpr Step step(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true};
  std::size_t needed = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  for (; length <= needed; ++length) {
    if (at + length >= text.size()) return {length, false, true};
    const auto next = byte(at + length);
    const bool fits = length == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    if (!fits) return {length, false};
  }
  return {length, true};
}

}  // namespace kestrova::utf8
