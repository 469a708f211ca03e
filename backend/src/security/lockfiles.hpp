#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/result.hpp"
#include "util/json.hpp"

// Exact dependency versions read from a project's lock files.
namespace kestrova::security {

struct Dependency {
  std::string ecosystem;  // npm, PyPI, Go, crates.io
  std::string name;
  std::string version;
  std::string source;  // the lock file, relative to the project
};

// What a lock file may cost to read. Real ones stay far inside: npm nests two JSON levels per
// package level, and the largest trees hold a few hundred thousand values.
inline constexpr JsonBudget kLockFileJsonBudget{32 * 1024 * 1024, 256, 2'000'000};

// Each parser takes the file's text and fails only when the file cannot be read as its format.
Result<std::vector<Dependency>> parse_package_lock(std::string_view text);
Result<std::vector<Dependency>> parse_requirements(std::string_view text);
Result<std::vector<Dependency>> parse_go_sum(std::string_view text);
Result<std::vector<Dependency>> parse_cargo_lock(std::string_view text);

// The lock files we know, by file name.
inline constexpr const char* kLockFiles[] = {"package-lock.json", "requirements.txt", "go.sum",
                                             "Cargo.lock"};

// The parser for a file of kLockFiles, by its name.
Result<std::vector<Dependency>> parse_lock_file(std::string_view file, std::string_view text);

// The text of one lock file at the top of the project folder. Only a regular file is read: a
// link (which could point out of the project) or a folder is refused.
Result<std::optional<std::string>> read_lock_file(const std::filesystem::path& root,
                                                  std::string_view file);

struct LockFileRead {
  std::vector<Dependency> dependencies;
  std::vector<std::string> files;  // lock files found
  std::vector<std::string> notes;  // why a file was left out
};

// Reads the known lock files at the top of the project folder. A file that is not a regular
// file (a link, a folder) or that cannot be parsed is noted and left out, never fatal.
LockFileRead read_lock_files(const std::filesystem::path& root);

// PyPI names compare case-insensitively, with runs of "-", "_" and "." alike.
std::string normalize_pypi_name(std::string_view name);

}  // namespace kestrova::security
