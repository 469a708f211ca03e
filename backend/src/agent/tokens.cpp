#include "agent/tokens.hpp"

namespace kestrova::agent::tokens {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = at;
    // Leading blanks only at the very start: elsewhere they were taken by the word before.
    while (at < text.size() && is_space(text[at])) ++at;
    while (at < text.size() && !is_space(text[at])) ++at;
    while (at < text.size() && is_space(text[at])) ++at;
    pieces.emplace_back(text.substr(start, at - start));
  }
  return pieces;
}

std::vector<std::string> chunks(std::string_view text, std::size_t size) {
  std::vector<std::string> pieces;
  if (size == 0) size = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = std::min(text.size(), at + size);
    auto back = end;
    while (back < text.size() && back > at + 1 && is_continuation(text[back])) --back;
    if (back < text.size() && is_continuation(text[back])) {
      // The piece is shorter than one character: take the whole character.
      while (end < text.size() && is_continuation(text[end])) ++end;
    } else {
      end = back;
    }
    pieces.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

std::int64_t estimate(std::size_t bytes) {
  return static_cast<std::int64_t>((bytes + 3) / 4);
}

}  // namespace kestrova::agent::tokens
