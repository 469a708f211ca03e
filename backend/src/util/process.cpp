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

// posix_spawn file actions freed on every path.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads both pipes until they close or the deadline passes.
bool drain(int out_fd, int err_fd, Output& output, const Options& options, Clock::time_point end) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&output.out, &output.err};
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
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      auto& sink = *sinks[i];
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
  if (!on_path(argv[0])) return RunError{Failure::not_found, argv[0] + " not found on PATH"};

  auto out = make_pipe();
  auto err = make_pipe();
  if (!out || !err) return RunError{Failure::cannot_start, "cannot create pipes"};

  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), 2);
  if (options.cwd) ::posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd->c_str());

  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> env_storage(options.extra_env);
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) env.push_back(*entry);
  for (auto& entry : env_storage) env.push_back(entry.data());
  env.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      ::posix_spawnp(&pid, argv[0].c_str(), actions.get(), nullptr, args.data(), env.data());
  if (rc != 0) {
    // The program was found above, so ENOENT here means a missing working directory.
    return RunError{Failure::cannot_start, argv[0] + ": " + std::strerror(rc)};
  }
  // Only the child keeps the writing ends, so end-of-file means it is done.
  out->write = files::UniqueFd();
  err->write = files::UniqueFd();

  Output output;
  const bool finished =
      drain(out->read.get(), err->read.get(), output, options, Clock::now() + options.timeout);
  if (!finished) {
    ::kill(pid, SIGKILL);
    output.timed_out = true;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  output.exit_code = !output.timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace kestrova::process
