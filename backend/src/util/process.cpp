/*
 * Runs programs with captured output and sets how every child of the backend starts. run checks
 * argv[0] on PATH and makes two close-on-exec pipes. It then starts the child with spawn and drops
 * its own write ends. After that it drains both pipes under a deadline and an optional cancel
 * flag, and finally kills the child's whole tree and reaps it. spawn starts each child through
 * start_owned, with a new family entry added to its environment, so that kill_tree can later find
 * the child's descendants. The variable checks decide what children never see.
 */
#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/files.hpp"

extern char** environ;

namespace kestrova::process {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  files::UniqueFd read;
  files::UniqueFd write;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{files::UniqueFd(fds[0]), files::UniqueFd(fds[1])};
}

// Exact names withheld in addition to every KESTROVA_ variable.
constexpr std::string_view kProviderKeys[] = {"ANTHROPIC_API_KEY", "OPENAI_API_KEY",
                                              "AZURE_OPENAI_API_KEY"};

// Reads both pipes until they close or the deadline passes.
bool drain(int out_fd, int err_fd, Output& output, const Options& options, Clock::time_point end) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&output.out, &output.err};
  // Counts the streams not yet at end-of-file; false is returned only on the deadline, a cancel or
  // a poll failure.
  int open = 2;
  char buffer[8192];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    if (options.cancel && options.cancel->load()) return false;
    // Short slices so that a cancel is noticed soon.
    const auto slice = std::min<long long>(left.count(), 200);
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(slice));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    if (ready < 0) return false;  // poll itself failed: stop the program rather than hang
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A closed stream's descriptor is set to -1, which poll ignores and this loop skips.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      auto& sink = *sinks[i];
      // Reading goes on after the cap so the child never blocks on a full pipe. With max_output
      // 10, 8 bytes held and 5 read, room is 2 and only 2 are kept.
      const auto room = options.max_output - std::min(options.max_output, sink.size());
      sink.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
  }
  return true;
}

}  // namespace

bool on_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const auto dir = dirs.substr(0, colon);
    if (!dir.empty()) {
      const auto candidate = std::filesystem::path(dir) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return false;
}

Result<Output, RunError> run(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) return RunError{Failure::cannot_start, "no program given"};
  // Checked here so a missing program is reported as not_found rather than as a spawn failure.
  if (!on_path(argv[0])) return RunError{Failure::not_found, argv[0] + " not found on PATH"};

  auto out = make_pipe();
  auto err = make_pipe();
  if (!out || !err) return RunError{Failure::cannot_start, "cannot create pipes"};

  auto started =
      spawn({argv[0], argv, out->write.get(), err->write.get(), options.cwd, options.extra_env});
  if (!started) {
    // The program was found above, so a failure here means a missing working directory.
    return RunError{Failure::cannot_start, argv[0] + ": " + started.error().message};
  }
  const pid_t pid = *started;
  // Only the child keeps the writing ends, so end-of-file means it is done.
  out->write = files::UniqueFd();
  err->write = files::UniqueFd();

  Output output;
  const bool finished =
      drain(out->read.get(), err->read.get(), output, options, Clock::now() + options.timeout);
  if (!finished) {
    // A timed-out or cancelled child is not waited for; kill_tree below stops it.
    output.timed_out = true;
  } else {
    // Its output is closed; wait for the exit without reaping, then take down whatever it left
    // running.
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its pid cannot be reused while kill_tree signals its
    // group and looks up its family.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
  }
  kill_tree(pid);
  const int status = reap(pid);
  // For example, a child that exited 0 but was cut off by the timeout still reports -1.
  output.exit_code = !output.timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

bool is_withheld_variable(std::string_view name) {
  if (name.starts_with("KESTROVA_")) return true;
  for (const auto key : kProviderKeys) {
    if (name == key) return true;
  }
  return false;
}

bool is_secret_variable(std::string_view name) {
  for (const std::string_view suffix : {"_API_KEY", "_TOKEN", "_SECRET", "_PASSWORD"}) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!is_withheld_variable(text.substr(0, text.find('=')))) env.emplace_back(text);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

SpawnSettings::SpawnSettings(Group group) {
  ::posix_spawnattr_init(&attributes_);
  ::posix_spawn_file_actions_init(&actions_);
  // SETSIGMASK and SETSIGDEF are what make the mask and default set below take effect.
  const int flags = (group == Group::session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                    POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  ::posix_spawnattr_setflags(&attributes_, static_cast<short>(flags));
  // Group 0 makes the child's own pid its group id, so signalling minus that pid reaches the whole
  // group.
  if (group == Group::process_group) ::posix_spawnattr_setpgroup(&attributes_, 0);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes_, &none);
  sigset_t defaults;
  sigfillset(&defaults);
  ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
  ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
}

SpawnSettings::~SpawnSettings() {
  ::posix_spawnattr_destroy(&attributes_);
  ::posix_spawn_file_actions_destroy(&actions_);
}

Result<pid_t> spawn(const SpawnRequest& request) {
  SpawnSettings settings(SpawnSettings::Group::process_group);
  auto* attributes = settings.attributes();
  auto* actions = settings.actions();
  // File actions run in order, so this dup2 replaces the /dev/null stdin opened in the
  // constructor.
  if (request.in_fd >= 0) ::posix_spawn_file_actions_adddup2(actions, request.in_fd, 0);
  ::posix_spawn_file_actions_adddup2(actions, request.out_fd, 1);
  ::posix_spawn_file_actions_adddup2(actions, request.err_fd, 2);
  // Whatever else is open here (the listening socket, connections, the database) is not the
  // child's, whether or not it was opened close-on-exec.
  ::posix_spawn_file_actions_addclosefrom_np(actions, 3);
  if (request.cwd) ::posix_spawn_file_actions_addchdir_np(actions, request.cwd->c_str());

  std::vector<std::string> argv_storage(request.argv);
  std::vector<char*> argv;
  for (auto& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto family = new_family();
  auto extra_env = request.extra_env;
  extra_env.push_back(family_entry(family));
  // A given environment replaces child_environment() completely, but extra_env and the family
  // entry are appended to either.
  auto env_storage = request.environment ? *request.environment : child_environment();
  env_storage.insert(env_storage.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> env;
  for (auto& entry : env_storage) env.push_back(entry.data());
  env.push_back(nullptr);

  int rc = 0;
  // The pid is registered under the same lock the orphan reaper takes before reaping, so a child
  // that exits at once is never reaped as unowned.
  const pid_t pid = start_owned(family, [&] {
    pid_t started = 0;
    rc = ::posix_spawnp(&started, request.program.c_str(), actions, attributes, argv.data(),
                        env.data());
    return rc == 0 ? started : -1;
  });
  // rc holds posix_spawnp's error number, which strerror turns into the message.
  if (pid <= 0) return Error{std::strerror(rc)};
  return pid;
}

}  // namespace kestrova::process
