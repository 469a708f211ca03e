#include "util/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova::process {
namespace {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = 0;
  unsigned long long start = 0;
};

std::string read_small_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 1024 * 1024) break;  // an environment is never this large
  }
  ::close(fd);
  return text;
}

std::optional<ProcessInfo> read_process(pid_t pid) {
  // "pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
  // stime cutime cstime priority nice threads itrealvalue starttime ..."; comm may hold
  // anything, so the fields are read after its last ')'.
  const auto line = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  long parent = 0;
  if (std::sscanf(line.c_str() + close_paren + 1,
                  " %c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d "
                  "%llu",
                  &info.state, &parent, &info.start) != 3) {
    return std::nullopt;
  }
  info.parent = static_cast<pid_t>(parent);
  return info;
}

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (auto info = read_process(static_cast<pid_t>(pid))) found.push_back(*info);
  }
  ::closedir(proc);
  return found;
}

// Whether the process's environment holds an entry starting with `prefix` ("NAME=value...").
bool environment_has(pid_t pid, std::string_view prefix, bool whole_value) {
  const auto env = read_small_file("/proc/" + std::to_string(pid) + "/environ");
  std::size_t at = 0;
  while (at < env.size()) {
    const auto end = env.find('\0', at);
    const std::string_view entry(env.data() + at, (end == std::string::npos ? env.size() : end) - at);
    if (whole_value ? entry == prefix : entry.starts_with(prefix)) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// Stops every process `is_root` picks and all their descendants, gathering again until no new one
// turns up (a stopped process starts nothing), then kills them all.
void kill_gathered(const std::function<bool(const ProcessInfo&)>& is_root) {
  const pid_t self = ::getpid();
  std::map<pid_t, unsigned long long> doomed;
  for (int round = 0; round < 100; ++round) {
    const auto processes = list_processes();
    std::multimap<pid_t, const ProcessInfo*> by_parent;
    std::vector<const ProcessInfo*> queue;
    for (const auto& info : processes) {
      by_parent.emplace(info.parent, &info);
      const auto known = doomed.find(info.pid);
      if (known != doomed.end() && known->second == info.start) {
        queue.push_back(&info);
      } else if (info.pid != self && is_root(info)) {
        queue.push_back(&info);
      }
    }
    bool added = false;
    std::set<pid_t> seen;
    while (!queue.empty()) {
      const auto* info = queue.back();
      queue.pop_back();
      if (info->pid == self || !seen.insert(info->pid).second) continue;
      if (!doomed.contains(info->pid)) {
        doomed[info->pid] = info->start;
        if (info->state != 'Z') ::kill(info->pid, SIGSTOP);
        added = true;
      }
      const auto [first, last] = by_parent.equal_range(info->pid);
      for (auto it = first; it != last; ++it) queue.push_back(it->second);
    }
    if (!added) break;
  }
  for (const auto& [pid, start] : doomed) ::kill(pid, SIGKILL);
}

std::string instance_id() {
  // The pid and start time of this backend: no other process on the machine has both.
  static const std::string id = [] {
    const auto self = read_process(::getpid());
    return std::to_string(::getpid()) + "-" + std::to_string(self ? self->start : 0);
  }();
  return id;
}

std::string family_prefix() { return std::string(kFamilyVariable) + "=" + instance_id() + "."; }

struct Registry {
  std::mutex mutex;
  std::map<pid_t, std::string> owned;  // pid -> family
};

Registry& registry() {
  static Registry* shared = new Registry();  // used by the reaper thread until the very end
  return *shared;
}

// Reaps zombie children that no code of ours waits for: orphans that came to us.
void reap_orphans() {
  const pid_t self = ::getpid();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Cheap look first: is any child of ours a zombie at all?
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) continue;
    for (const auto& process : list_processes()) {
      if (process.parent != self || process.state != 'Z') continue;
      std::lock_guard lock(registry().mutex);
      if (registry().owned.contains(process.pid)) continue;
      int status = 0;
      ::waitpid(process.pid, &status, WNOHANG);
    }
  }
}

}  // namespace

std::string new_family() {
  static std::atomic<unsigned long long> next{1};
  return instance_id() + "." + std::to_string(next++);
}

std::string family_entry(const std::string& family) {
  return std::string(kFamilyVariable) + "=" + family;
}

void adopt_orphans() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  static std::once_flag started;
  std::call_once(started, [] { std::thread(reap_orphans).detach(); });
}

pid_t start_owned(const std::string& family, const std::function<pid_t()>& start) {
  std::lock_guard lock(registry().mutex);
  const pid_t pid = start();
  if (pid > 0) registry().owned[pid] = family;
  return pid;
}

void disown(pid_t pid) {
  std::lock_guard lock(registry().mutex);
  registry().owned.erase(pid);
}

std::optional<int> peek_exit(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != pid) {
    return std::nullopt;
  }
  // Back into the form waitpid gives, for WIFEXITED and friends.
  if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
  return info.si_status & 0x7f;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  disown(pid);
  return status;
}

void kill_family(const std::string& family, pid_t unreaped_leader) {
  if (unreaped_leader > 0) ::kill(-unreaped_leader, SIGKILL);
  if (family.empty() && unreaped_leader <= 0) return;
  const pid_t self = ::getpid();
  const auto entry = family_entry(family);
  kill_gathered([&](const ProcessInfo& info) {
    if (info.pid == unreaped_leader) return true;
    // Orphans come to us; only they need their environment read.
    return !family.empty() && info.parent == self && info.state != 'Z' &&
           environment_has(info.pid, entry, true);
  });
}

void kill_tree(pid_t unreaped_leader) {
  std::string family;
  {
    std::lock_guard lock(registry().mutex);
    if (const auto it = registry().owned.find(unreaped_leader); it != registry().owned.end()) {
      family = it->second;
    }
  }
  kill_family(family, unreaped_leader);
}

void kill_all_descendants(pid_t spare) {
  const pid_t self = ::getpid();
  const auto prefix = family_prefix();
  std::set<pid_t> owned;
  {
    std::lock_guard lock(registry().mutex);
    for (const auto& [pid, family] : registry().owned) owned.insert(pid);
  }
  // A program started for the desktop (an editor) came to us as an orphan too, but carries no
  // family: it is the user's and stays.
  kill_gathered([&](const ProcessInfo& info) {
    if (info.pid == spare || info.state == 'Z') return false;
    return (info.parent == self && owned.contains(info.pid)) ||
           environment_has(info.pid, prefix, false);
  });
}

bool has_children(pid_t pid) {
  for (const auto& info : list_processes()) {
    if (info.parent == pid) return true;
  }
  return false;
}

Watchdog Watchdog::start() {
  const auto prefix = family_prefix();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Watchdog(-1, -1);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return Watchdog(-1, -1);
  }
  if (pid == 0) {
    // Interrupting a terminal's foreground group must not end the watchdog before the backend.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
    ::prctl(PR_SET_NAME, "kestrova-watch", 0, 0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    const int keep = fds[0];
    // Nothing of the backend's stays open here: not its port, not its output pipes.
    if (keep > 3) ::syscall(SYS_close_range, 3, keep - 1, 0);
    ::syscall(SYS_close_range, keep + 1, ~0U, 0);
    char byte = 0;
    while (::read(keep, &byte, 1) < 0 && errno == EINTR) {
    }
    // The backend is gone (its end of the pipe closed, however it ended).
    kill_gathered([&](const ProcessInfo& info) {
      return info.state != 'Z' && environment_has(info.pid, prefix, false);
    });
    ::_exit(0);
  }
  ::close(fds[0]);
  {
    std::lock_guard lock(registry().mutex);
    registry().owned[pid] = "";
  }
  return Watchdog(pid, fds[1]);
}

Watchdog::Watchdog(Watchdog&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pipe_(std::exchange(other.pipe_, -1)) {}

Watchdog::~Watchdog() {
  if (pipe_ >= 0) ::close(pipe_);
  if (pid_ <= 0) return;
  // It only looks for leftovers now; if it cannot finish soon, nothing is left to find.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    const auto reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_ || (reaped < 0 && errno != EINTR)) {
      disown(pid_);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  disown(pid_);
}

}  // namespace kestrova::process
