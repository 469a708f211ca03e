/*
 * Checks that sse::frame turns an event name and a JSON value into one frame: an event line, a
 * single data line of compact JSON, and a blank line, with invalid UTF-8 anywhere in the value
 * replaced by U+FFFD.
 */
#include "http/sse.hpp"

#include <gtest/gtest.h>

namespace kestrova::sse {
namespace {

TEST(SseFrame, OneEventOneDataLineAndBadBytesReplaced) {
  struct Case {
    const char* name;
    std::string event;
    nlohmann::json data;
    std::string expected;
  };
  // Multi-line text stays on one data line because JSON escapes the newlines; a raw newline would
  // end the data field early.
  const Case cases[] = {
      {"valid text",
       "token",
       {{"text", "héllo ✓"}},
       "event: token\ndata: {\"text\":\"héllo ✓\"}\n\n"},
      {"multi-line data stays on one data line", "log", "line one\nline two\r\n",
       "event: log\ndata: \"line one\\nline two\\r\\n\"\n\n"},
      {"invalid UTF-8 becomes U+FFFD", "log",
       std::string("a\xff"
                   "b\xc3"),
       "event: log\ndata: \"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\"\n\n"},
      {"invalid bytes inside nested values",
       "done",
       {{"error", {std::string("\x80ok")}}},
       "event: done\ndata: {\"error\":[\"\xEF\xBF\xBDok\"]}\n\n"},
      {"empty object", "done", nlohmann::json::object(), "event: done\ndata: {}\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame(c.event, c.data), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kestrova::sse
