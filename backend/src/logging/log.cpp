#include "logging/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace kestrova::logging {

namespace {
std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

void info(std::string_view line) {
  std::lock_guard lock(output_mutex());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string sanitize(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

}  // namespace kestrova::logging
