#include "terminal/utf8.hpp"

namespace kestrova::terminal {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes the sequence that `lead` starts has, or 0 when `lead` cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::size_t complete_utf8_length(std::string_view bytes) {
  const auto size = bytes.size();
  // A sequence is at most 4 bytes, so only the last 3 can belong to an unfinished one.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto lead = static_cast<unsigned char>(bytes[size - back]);
    if (is_continuation(lead)) continue;
    const auto needed = sequence_length(lead);
    return needed > back ? size - back : size;
  }
  return size;
}

std::size_t next_char_start(std::string_view bytes, std::size_t from) {
  while (from < bytes.size() && is_continuation(static_cast<unsigned char>(bytes[from]))) ++from;
  return from;
}

}  // namespace kestrova::terminal
