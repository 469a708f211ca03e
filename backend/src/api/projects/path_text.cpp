#include "api/projects/path_text.hpp"

#include <cstdint>

namespace kestrova::api::projects {
namespace {

constexpr std::uint32_t kByteBase = 0x10FF00;
constexpr std::uint32_t kFirstEscape = kByteBase + 0x80;

// The code point of the well-formed UTF-8 sequence at the start of `text` and its length;
// length 0 when it is not one (overlong forms, surrogates and values past U+10FFFF are not).
std::pair<std::uint32_t, std::size_t> decode(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const auto lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint32_t point = 0;
  std::uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    point = (point << 6) | (byte(i) & 0x3F);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
  return {point, length};
}

void append_utf8(std::string& out, std::uint32_t point) {
  // Only ever called for the escape block, all of it four bytes long.
  out += static_cast<char>(0xF0 | (point >> 18));
  out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (point & 0x3F));
}

}  // namespace

std::string path_to_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto [point, length] = decode(bytes);
    if (length == 0) {
      append_utf8(text, kByteBase + static_cast<std::uint8_t>(bytes.front()));
      bytes.remove_prefix(1);
      continue;
    }
    if (point >= kFirstEscape) {
      for (std::size_t i = 0; i < length; ++i) {
        append_utf8(text, kByteBase + static_cast<std::uint8_t>(bytes[i]));
      }
    } else {
      text.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return text;
}

std::string path_from_text(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  while (!text.empty()) {
    const auto [point, length] = decode(text);
    if (length == 0) {  // not text at all: taken as it is
      bytes += text.front();
      text.remove_prefix(1);
      continue;
    }
    if (point >= kFirstEscape) {
      bytes += static_cast<char>(point - kByteBase);
    } else {
      bytes.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return bytes;
}

}  // namespace kestrova::api::projects
