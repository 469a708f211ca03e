/*
 * Formats a system-clock time as an ISO 8601 UTC string at second precision, using gmtime_r and
 * strftime.
 */
#include "util/clock.hpp"

#include <ctime>

namespace kestrova {

std::string iso8601_utc(SystemClock::time_point time) {
  const std::time_t seconds = SystemClock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

}  // namespace kestrova
