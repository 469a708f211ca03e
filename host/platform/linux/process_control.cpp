#include "platform/linux/process_control.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include "supervisor/port_listeners.h"

namespace kestrova::platform::linux_impl {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::optional<std::uint32_t> parse_pid(const std::string& name) {
  std::uint32_t pid = 0;
  const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || ptr != name.data() + name.size()) return std::nullopt;
  return pid;
}

}  // namespace

std::vector<std::uint32_t> LinuxProcessControl::find_listening_pids(std::uint16_t port) {
  std::set<std::string> sockets;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (auto inode : supervisor::parse_proc_net_listening_inodes(read_file(table), port)) {
      sockets.insert("socket:[" + std::to_string(inode) + "]");
    }
  }
  if (sockets.empty()) return {};

  std::vector<std::uint32_t> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto pid = parse_pid(entry.path().filename().string());
    if (!pid || *pid == static_cast<std::uint32_t>(getpid())) continue;
    std::error_code fd_ec;
    for (const auto& fd : std::filesystem::directory_iterator(entry.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      const auto target = std::filesystem::read_symlink(fd.path(), link_ec);
      if (!link_ec && sockets.contains(target.string())) {
        pids.push_back(*pid);
        break;
      }
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

void LinuxProcessControl::kill_process(std::uint32_t pid, bool forced) {
  if (pid == 0) return;  // never signal our own process group
  ::kill(static_cast<pid_t>(pid), forced ? SIGKILL : SIGTERM);
}

void LinuxProcessControl::kill_child(const ChildHandle& child) {
  // Through the pidfd a child that is already gone cannot be confused with a
  // newer process that got its id.
  if (child.pidfd >= 0) {
    ::syscall(SYS_pidfd_send_signal, child.pidfd, SIGKILL, nullptr, 0);
  } else if (child.pid > 0) {
    ::kill(static_cast<pid_t>(child.pid), SIGKILL);
  }
}

}  // namespace kestrova::platform::linux_impl

namespace kestrova::platform {

std::unique_ptr<ProcessControl> create_process_control() {
  return std::make_unique<linux_impl::LinuxProcessControl>();
}

}  // namespace kestrova::platform
