#pragma once

#include <string>
#include <string_view>

namespace kestrova::logging {

// Writes one line to stdout and flushes it: the desktop host relays our output line by line,
// so a line must never sit in a buffer. Safe to call from any thread.
//
// Never pass request bodies, headers or query strings here: they may carry secrets.
void info(std::string_view line);

// Replaces control characters so that outside input cannot forge extra log lines.
std::string sanitize(std::string_view text);

}  // namespace kestrova::logging
