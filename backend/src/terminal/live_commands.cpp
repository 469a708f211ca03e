/*
 * Decides from a terminal-mode line's words whether its program needs a live terminal. It skips
 * leading assignments and the words sudo, exec and env, and takes the next word's base name as the
 * program. Any pipe, list or redirection character anywhere in the line rules it out. Programs in
 * kAlways then qualify with any arguments, and those in kBare only when nothing follows them.
 */
#include "terminal/live_commands.hpp"

#include <set>
#include <string>
#include <vector>
#include "util/text.hpp"

namespace kestrova::terminal {
namespace {

// Accepts a shell variable name before '=': "FOO=1" and "_x2=" pass, while "=x", "1A=x" and
// "a-b=c" fail.
bool is_assignment(std::string_view word) {
  const auto eq = word.find('=');
  if (eq == 0 || eq == std::string_view::npos) return false;
  for (std::size_t i = 0; i < eq; ++i) {
    const char c = word[i];
    if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
          (i > 0 && c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool needs_live_terminal(std::string_view command) {
  // Full-screen programs and pagers, whatever their arguments.
  static const std::set<std::string_view> kAlways{
      "vi",   "vim",  "nvim", "view",  "vimdiff", "nano", "pico",  "emacs", "micro",
      "less", "more", "most", "man",   "top",     "htop", "btop",  "atop",  "watch",
      "tmux", "screen", "ssh", "telnet", "mc",    "nnn",  "ranger", "tig",  "lazygit"};
  // Shells and interpreters, when started without a script or command to run.
  static const std::set<std::string_view> kBare{
      "bash", "sh",  "zsh",  "fish",   "dash",  "python", "python3", "ipython", "node",
      "irb",  "ghci", "lua", "sqlite3", "psql", "mysql",  "redis-cli", "gdb"};

  auto words = text::split_words(command);
  std::size_t first = 0;
  while (first < words.size() && (is_assignment(words[first]) || words[first] == "sudo" ||
                                  words[first] == "exec" || words[first] == "env")) {
    ++first;
  }
  // A line made only of assignments or prefix words, such as "FOO=1 sudo", runs no program here.
  if (first >= words.size()) return false;
  auto program = words[first];
  // "/usr/bin/vim" becomes "vim".
  if (const auto slash = program.rfind('/'); slash != std::string_view::npos) {
    program.remove_prefix(slash + 1);
  }
  // A pipeline or a list runs to its end like any other line.
  for (const char c : command) {
    if (c == '|' || c == ';' || c == '&' || c == '>' || c == '<') return false;
  }
  if (kAlways.contains(program)) return true;
  // "python3" opens a live terminal, while "python3 x.py" runs to its end; "FOO=1 bash" still
  // counts as bare.
  return kBare.contains(program) && words.size() == first + 1;
}

}  // namespace kestrova::terminal
