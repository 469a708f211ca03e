#pragma once

// The built kestrova-backend as a child process, started the way the desktop host starts it:
// environment in, log lines out, a signal to stop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kestrova::test {

// The built kestrova-backend (backend_binary.cpp).
extern const char* const kBackendBinary;

using Clock = std::chrono::steady_clock;

// The backend as a child process with its stdout and stderr on one pipe.
class Backend {
 public:
  // `descriptor_limit` becomes the child's RLIMIT_NOFILE (soft and hard).
  explicit Backend(const std::map<std::string, std::string>& overrides,
                   std::optional<rlim_t> descriptor_limit = std::nullopt) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const std::string name(text.substr(0, text.find('=')));
      // An override replaces the inherited value: getenv() would find the first of two. The
      // session bus only when a test brings its own: a test never writes into the OS key store
      // of whoever runs it.
      if (text.starts_with("KESTROVA_") || overrides.contains(name) ||
          name == "DBUS_SESSION_BUS_ADDRESS" || name == "XDG_RUNTIME_DIR") {
        continue;
      }
      env.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    // A provider key in the developer's environment must not send a test to a real model.
    if (!overrides.contains("KESTROVA_AGENT_PROVIDER")) env.emplace_back("KESTROVA_AGENT_PROVIDER=scripted");
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    char* argv[] = {const_cast<char*>(kBackendBinary), nullptr};
    // A child inherits its limits: lowered here for the spawn only.
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    if (descriptor_limit) {
      const rlimit lowered{*descriptor_limit, saved.rlim_max};
      ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    const int rc = posix_spawn(&pid_, kBackendBinary, &actions, nullptr, argv, envp.data());
    if (descriptor_limit) ::setrlimit(RLIMIT_NOFILE, &saved);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("cannot start " + std::string(kBackendBinary));
  }

  ~Backend() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  pid_t pid() const { return pid_; }

  // The port from the "listening on" line.
  std::optional<std::uint16_t> port() {
    const auto text = wait_for("kestrova-backend listening on 127.0.0.1:");
    if (!text) return std::nullopt;
    return static_cast<std::uint16_t>(std::stoi(*text));
  }

  // Stops reading the backend's output, as a host that went away does.
  void close_output() {
    ::close(out_);
    out_ = -1;
  }

  // The next output line, or nullopt at the end of the output or after the deadline.
  std::optional<std::string> next_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (out_ < 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
        auto line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        output_ += line + "\n";
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd pfd{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[4096];
      const auto n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Every line that arrives within `window`.
  std::vector<std::string> lines_within(std::chrono::milliseconds window) {
    std::vector<std::string> lines;
    const auto end = Clock::now() + window;
    for (auto left = window; left.count() > 0;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())) {
      auto line = next_line(left);
      if (!line) break;
      lines.push_back(std::move(*line));
    }
    return lines;
  }

  // Reads lines until one starts with `prefix`; returns the rest of that line.
  std::optional<std::string> wait_for(std::string_view prefix) {
    while (auto line = next_line()) {
      if (line->rfind(prefix, 0) == 0) return line->substr(prefix.size());
    }
    return std::nullopt;
  }

  // Waits for the exit (reading the remaining output) and returns the wait status.
  std::optional<int> wait_exit(std::chrono::seconds timeout = std::chrono::seconds(10)) {
    while (next_line(timeout)) {
    }
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      ::usleep(20'000);
    }
    return std::nullopt;
  }

  void signal(int number) { ::kill(pid_, number); }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::string output_;
};

// The built backend over `data_dir` on a free port.
struct StartedBackend {
  std::unique_ptr<Backend> process;
  std::uint16_t port = 0;
};

inline StartedBackend start_backend(const std::filesystem::path& data_dir) {
  StartedBackend started{std::make_unique<Backend>(std::map<std::string, std::string>{
                             {"KESTROVA_BACKEND_PORT", "0"}, {"KESTROVA_DATA_DIR", data_dir.string()}}),
                         0};
  const auto port = started.process->port();
  if (!port) throw std::runtime_error("the backend did not start: " + started.process->output());
  started.port = *port;
  return started;
}

}  // namespace kestrova::test
