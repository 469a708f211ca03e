#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/platform.h"

namespace kestrova::supervisor {

using LogLine = std::function<void(std::string_view)>;

struct PortCleanupTiming {
  std::chrono::milliseconds grace{1500};
  std::chrono::milliseconds recheck{100};
  std::chrono::milliseconds after_forced_kill{200};
};

// Frees `port` of processes left over from an earlier run: a gentle kill,
// re-checks until the grace period ends, then a forced kill of what remains.
void free_backend_port(std::uint16_t port, platform::ProcessControl& processes, const LogLine& log,
                       const PortCleanupTiming& timing = {});

}  // namespace kestrova::supervisor
