#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kestrova/result.hpp"

// File helpers for what the backend keeps in its data directory: private to the user (0600)
// and never half-written.
namespace kestrova::files {

// Owns a POSIX file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes all of `data`, retrying short writes.
Status write_all(int fd, std::string_view data);

// Writes `content` to a temporary file beside `path` (mode 0600), flushes it to disk and
// renames it over `path`: readers see the old file or the new one, never a part.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The file's content; nullopt when it does not exist; an error when it cannot be read or is
// larger than `max_bytes`.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path,
                                             std::size_t max_bytes);

// The same for a file already open as `fd`, named `name` in messages.
Result<std::string> read_open_file(int fd, std::string_view name, std::size_t max_bytes);

// Creates `dir` with mode 0700 when missing.
Status ensure_private_dir(const std::filesystem::path& dir);

}  // namespace kestrova::files
