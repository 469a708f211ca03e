#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "kestrova/result.hpp"

// One command line run to its end through the shell, as terminal mode runs it: combined output,
// exit code and the folder the shell ended in (so that `cd` carries over to the next command).
namespace kestrova::terminal {

struct ExecOptions {
  std::filesystem::path cwd;
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Output kept: the first `head_bytes` and the last `max_output - head_bytes`; what lies
  // between is replaced by a line saying how much was left out.
  std::size_t max_output = 256 * 1024;
  std::size_t head_bytes = 64 * 1024;
  // When it becomes true the command is stopped (the backend is going away).
  const std::atomic<bool>* cancel = nullptr;
};

struct ExecResult {
  bool timed_out = false;
  std::string output;
  int exit_code = -1;  // -1 when the command was killed
  std::optional<std::filesystem::path> cwd;
};

// Runs `command` with bash (sh when there is none) in a session of its own, stdin closed.
// At the timeout everything it started is killed (setsid or not) and the output so far returned.
Result<ExecResult> run_command(const std::string& command, const ExecOptions& options);

// The text that replaces output left out in the middle.
std::string omitted_marker(std::size_t bytes);

}  // namespace kestrova::terminal
