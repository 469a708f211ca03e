#pragma once

#include <chrono>
#include <string>

namespace kestrova {

using SystemClock = std::chrono::system_clock;

// "2026-12-16T09:28:42Z": the form every timestamp of the backend's JSON and database takes.
// Second precision sorts correctly as text, which the database relies on.
std::string iso8601_utc(SystemClock::time_point time);
inline std::string now_iso8601() {
  return iso8601_utc(SystemClock::now());
}

}  // namespace kestrova
