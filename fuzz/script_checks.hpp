#pragma once

#include <string_view>

#include "fuzz_check.hpp"

// A script the host runs in the page must be plain ASCII on one line: no raw line break, no
// U+2028/U+2029, nothing outside input could use to end a string early.
inline void check_page_script(std::string_view script) {
  for (const char c : script) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte < 0x7f, "a page script with a raw control or non-ASCII byte");
  }
  FUZZ_CHECK(script.ends_with(");"), "a page script that does not end its call");
}
