#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

// Runs a program with an argument vector (never through a shell, so no argument is ever
// interpreted) and captures what it prints.
namespace kestrova::process {

struct Options {
  std::optional<std::filesystem::path> cwd;
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
  std::size_t max_output = 4 * 1024 * 1024;  // per stream; the rest is dropped
  // Environment entries ("NAME=value") added to the backend's own.
  std::vector<std::string> extra_env;
  // When set and it becomes true, the program is killed (the backend is stopping).
  const std::atomic<bool>* cancel = nullptr;
};

struct Output {
  int exit_code = -1;      // -1 when killed by a signal or the timeout
  bool timed_out = false;  // or cancelled
  std::string out;
  std::string err;
  bool succeeded() const { return exit_code == 0; }
};

enum class Failure { not_found, cannot_start };

struct RunError {
  Failure failure;
  std::string message;
};

// Runs argv[0] (looked up on PATH) with `argv`, stdin closed. An error only when the program
// could not be started; a non-zero exit is an Output.
Result<Output, RunError> run(const std::vector<std::string>& argv, const Options& options = {});

// Whether `program` is an executable found on PATH.
bool on_path(const std::string& program);

}  // namespace kestrova::process
