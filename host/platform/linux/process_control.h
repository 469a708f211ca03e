#pragma once

#include "platform/platform.h"
#include "platform/shell.h"

namespace kestrova::platform::linux_impl {

// Finds listeners through /proc/net/tcp{,6} and the owners of those sockets
// through /proc/<pid>/fd; kills with SIGTERM and SIGKILL.
class LinuxProcessControl final : public ProcessControl {
 public:
  std::vector<std::uint32_t> find_listening_pids(std::uint16_t port) override;
  void kill_process(std::uint32_t pid, bool forced) override;
  bool stop_child(const ChildHandle& child, std::chrono::milliseconds grace) override;
};

}  // namespace kestrova::platform::linux_impl
