#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Everything the backend starts ends with it. Each child starts a family: the child, and every
// process it starts, carries one environment entry naming the family, and the backend is the
// reaper of its orphaned descendants, so a program that leaves its parent's session (setsid, a
// double fork) is still found and killed: at a timeout, when its project goes, and when the
// backend stops. A watchdog process outlives a backend that is killed outright and ends what
// that backend left.
namespace kestrova::process {

inline constexpr std::string_view kFamilyVariable = "KESTROVA_FAMILY";

// A new family of this backend, and the environment entry ("NAME=value") its members carry.
std::string new_family();
std::string family_entry(const std::string& family);

// Makes orphaned descendants ours (PR_SET_CHILD_SUBREAPER) and starts the thread that reaps the
// ones whose exit no code of ours waits for.
void adopt_orphans();

// Runs `start` (a fork or a spawn answering the new child's pid, or a value <= 0 on failure)
// and records the child as `family`'s leader, waited for by the code that started it: the orphan
// reaper leaves it alone until disown().
pid_t start_owned(const std::string& family, const std::function<pid_t()>& start);
// The owner has reaped `pid`; from now on the number may belong to anyone.
void disown(pid_t pid);
// The wait status of `pid` once it has ended, leaving it unreaped (so its number, and its
// group's, stay ours for kill_tree); nullopt while it runs.
std::optional<int> peek_exit(pid_t pid);
// Waits for the owned child `pid` to end, reaps it and disowns it; its wait status.
int reap(pid_t pid);

// SIGKILL to every member of `family`: the leader (only while it is unreaped, pass 0 after),
// its descendants, and every orphan of ours that carries the family. Members are stopped first,
// so none can start another while they are gathered.
void kill_family(const std::string& family, pid_t unreaped_leader = 0);
// kill_family for an owned child, its family looked up.
void kill_tree(pid_t unreaped_leader);
// Ends every child this process started and waits for, and everything carrying one of its
// families, with their descendants, except the process `spare` (the watchdog).
void kill_all_descendants(pid_t spare = 0);

// Whether any process has `pid` as its parent.
bool has_children(pid_t pid);

// A process forked now, while the backend has no other thread yet, that waits for the backend to
// end however it ends (a crash, SIGKILL) and then kills every process still carrying one of its
// families. Ending the handle ends the watchdog and waits for it.
class Watchdog {
 public:
  static Watchdog start();
  Watchdog(Watchdog&& other) noexcept;
  Watchdog& operator=(Watchdog&&) = delete;
  Watchdog(const Watchdog&) = delete;
  ~Watchdog();
  pid_t pid() const { return pid_; }

 private:
  Watchdog(pid_t pid, int pipe) : pid_(pid), pipe_(pipe) {}
  pid_t pid_ = -1;
  int pipe_ = -1;
};

}  // namespace kestrova::process
