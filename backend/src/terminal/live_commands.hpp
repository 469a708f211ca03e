#pragma once

#include <string_view>

namespace kestrova::terminal {

// Whether a terminal-mode line starts a program that needs a real terminal to be used at all
// (a full-screen program, a pager, an interactive shell or interpreter): such a line opens a
// live terminal instead of running to its end with its output captured.
bool needs_live_terminal(std::string_view command);

}  // namespace kestrova::terminal
