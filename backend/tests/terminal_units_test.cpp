// The terminal's pure rules: git status parsing, UTF-8 cuts, which lines need a live terminal,
// what a word completes to, and what a user shell may see of our environment.

#include <gtest/gtest.h>

#include <string>

#include "terminal/child_env.hpp"
#include "terminal/completion.hpp"
#include "terminal/git_info.hpp"
#include "terminal/live_commands.hpp"
#include "terminal/utf8.hpp"

namespace kestrova::terminal {
namespace {

TEST(GitStatusV2, CountsEachKindOfChange) {
  struct Case {
    const char* name;
    std::string text;
    GitContext expected;
  };
  const Case cases[] = {
      {"clean, no upstream",
       "# branch.oid 1234567890abcdef\n# branch.head main\n",
       {"main", 0, 0, 0, 0, 0}},
      {"staged, modified, both, untracked, conflict, rename",
       "# branch.oid 1234567890abcdef\n# branch.head feature/x\n# branch.upstream origin/x\n"
       "# branch.ab +3 -2\n"
       "1 M. N... 100644 100644 100644 aaa bbb staged.txt\n"
       "1 .M N... 100644 100644 100644 aaa bbb modified.txt\n"
       "1 MM N... 100644 100644 100644 aaa bbb both.txt\n"
       "2 R. N... 100644 100644 100644 aaa bbb R100 new name.txt\told name.txt\n"
       "u UU N... 100644 100644 100644 100644 aaa bbb ccc conflict.txt\n"
       "? untracked one.txt\n? two.txt\n! ignored.txt\n",
       {"feature/x", 3, 3, 2, 3, 2}},
      {"detached head is named by its commit",
       "# branch.oid 0123456789abcdef0123\n# branch.head (detached)\n",
       {"0123456", 0, 0, 0, 0, 0}},
      {"a repository without commits yet",
       "# branch.oid (initial)\n# branch.head main\n? a.txt\n",
       {"main", 0, 0, 1, 0, 0}},
      {"not a checkout", "", {"", 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto got = parse_status_v2(c.text);
    EXPECT_EQ(got.branch, c.expected.branch) << c.name;
    EXPECT_EQ(got.staged, c.expected.staged) << c.name;
    EXPECT_EQ(got.modified, c.expected.modified) << c.name;
    EXPECT_EQ(got.untracked, c.expected.untracked) << c.name;
    EXPECT_EQ(got.ahead, c.expected.ahead) << c.name;
    EXPECT_EQ(got.behind, c.expected.behind) << c.name;
  }
}

TEST(Utf8, CutsBeforeAnUnfinishedCharacterOnly) {
  struct Case {
    std::string bytes;
    std::size_t complete;
  };
  const Case cases[] = {
      {"plain", 5},
      {"a\xC3", 1},                  // é cut after its first byte
      {"a\xC3\xA9", 3},              // é whole
      {"\xE2\x82", 0},               // € missing its last byte
      {"x\xF0\x9F\x98", 1},          // an emoji missing one byte
      {"x\xF0\x9F\x98\x80", 5},      // the emoji whole
      {"\xFF", 1},                   // not UTF-8 at all: passed on (and replaced later)
      {"ab\x80", 3},                 // a stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(complete_utf8_length(c.bytes), c.complete) << c.bytes;
  EXPECT_EQ(next_char_start("\xA9\xA9x", 0), 2u);
}

TEST(LiveCommands, FullScreenProgramsAndBareShellsOpenATerminal) {
  const std::pair<const char*, bool> cases[] = {
      {"vim notes.txt", true},      {"  top", true},           {"less README.md", true},
      {"/usr/bin/vim", true},       {"TERM=xterm vim a", true}, {"sudo htop", true},
      {"python3", true},            {"bash", true},             {"python3 script.py", false},
      {"bash -c 'echo hi'", false}, {"ls -la", false},          {"git log | less", false},
      {"vim a; echo done", false},  {"", false},                {"A=1", false},
      {"echo vim", false},
  };
  for (const auto& [line, live] : cases) EXPECT_EQ(needs_live_terminal(line), live) << line;
}

TEST(Completion, WhatTheLastWordCompletesTo) {
  using K = WordKind;
  struct Case {
    std::optional<std::string_view> line;
    std::string_view partial;
    WordKind kind;
  };
  const Case cases[] = {
      {"gi", "gi", K::command},
      {std::nullopt, "gi", K::command},
      {std::nullopt, "src/ma", K::file},
      {"./scr", "./scr", K::file},
      {"git ch", "ch", K::git_subcommand},
      {"git ", "", K::git_subcommand},
      {"git checkout fe", "fe", K::git_ref_or_file},
      {"git add sr", "sr", K::file},
      {"cat ", "", K::file},
      {"  ls  no", "no", K::file},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_word(c.line, c.partial), c.kind) << c.line.value_or("(no line)");
  }
}

TEST(ChildEnvironment, OurSettingsAndProviderKeysStayBehind) {
  for (const char* name : {"KESTROVA_DATA_DIR", "KESTROVA_ALLOWED_ORIGINS", "ANTHROPIC_API_KEY",
                           "OPENAI_API_KEY", "AZURE_OPENAI_API_KEY"}) {
    EXPECT_TRUE(withheld_from_shell(name)) << name;
  }
  for (const char* name : {"PATH", "HOME", "LANG", "KESTROVA", "MY_KESTROVA_X"}) {
    EXPECT_FALSE(withheld_from_shell(name)) << name;
  }
  ::setenv("KESTROVA_TEST_SECRET_SETTING", "x", 1);
  ::setenv("TERM", "linux", 1);
  const auto env = shell_environment({"TERM=xterm-256color"});
  int terms = 0;
  for (const auto& entry : env) {
    EXPECT_FALSE(entry.starts_with("KESTROVA_")) << entry;
    if (entry.starts_with("TERM=")) {
      ++terms;
      EXPECT_EQ(entry, "TERM=xterm-256color");
    }
  }
  EXPECT_EQ(terms, 1);
  ::unsetenv("KESTROVA_TEST_SECRET_SETTING");
}

}  // namespace
}  // namespace kestrova::terminal
