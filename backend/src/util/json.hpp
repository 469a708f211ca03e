#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace kestrova {

// An optional as JSON: its value, or null.
template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// How deep JSON from outside may nest. Ours never goes past a handful of levels; the bound keeps
// everything that walks a value (dump, copy, compare) far from the end of the stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Whether the arrays and objects of JSON `text` nest at most `max_depth` deep. One pass, no
// recursion, so it is safe on any input; brackets inside strings do not count.
inline bool json_nesting_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace kestrova
