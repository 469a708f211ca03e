/*
 * Basic file helpers: a descriptor owner that closes on destruction or move-assignment, a loop
 * that writes a whole buffer, an atomic replace that writes a temporary beside the path and
 * renames it, bounded reads, and creation of a 0700 folder. Errors become messages built from
 * strerror(errno) that name the operation and the path.
 */
#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/file_replace.hpp"

namespace kestrova::files {

namespace {
Error errno_error(std::string_view what, const std::filesystem::path& path) {
  // Reads errno, so it must be called right after the failing call.
  return Error{std::string(what) + " " + path.string() + ": " + std::strerror(errno)};
}
}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this guard, a self-move would close the descriptor and then keep it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error{std::strerror(errno)};
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return Done{};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  // The temporary is placed in the target's folder so the rename stays on one filesystem and
  // replaces the file atomically.
  const auto temporary = path.parent_path() / temporary_name();
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return errno_error("cannot create", temporary);
  auto status = write_all(fd.get(), content);
  // Each step runs only if the one before it succeeded.
  if (status && ::fsync(fd.get()) != 0) status = Error{std::strerror(errno)};
  if (status && ::rename(temporary.c_str(), path.c_str()) != 0)
    status = Error{std::strerror(errno)};
  if (!status) {
    ::unlink(temporary.c_str());
    return Error{"cannot write " + path.string() + ": " + status.error().message};
  }
  return Done{};
}

Result<std::string> read_open_file(int fd, std::string_view name, std::size_t max_bytes) {
  const auto failed = [&](std::string_view what) {
    return Error{std::string(what) + " " + std::string(name) + ": " + std::strerror(errno)};
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed("cannot read");
  if (!S_ISREG(info.st_mode)) return Error{std::string(name) + " is not a regular file"};
  const auto too_large = Error{std::string(name) + " is larger than " + std::to_string(max_bytes) + " bytes"};
  // The size from fstat rejects large files early, and the check inside the loop still catches a
  // file that grew after fstat.
  if (static_cast<std::size_t>(info.st_size) > max_bytes) return too_large;
  std::string content;
  char buffer[16384];
  for (;;) {
    const auto count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return failed("cannot read");
    }
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
    if (content.size() > max_bytes) return too_large;
  }
  return content;
}

Result<std::optional<std::string>> read_file(const std::filesystem::path& path,
                                             std::size_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // A missing file is a success with nullopt, which keeps it apart from read errors.
    if (errno == ENOENT) return std::optional<std::string>();
    return errno_error("cannot open", path);
  }
  auto content = read_open_file(fd.get(), path.string(), max_bytes);
  if (!content) return std::move(content).error();
  return std::optional<std::string>(std::move(*content));
}

Status ensure_private_dir(const std::filesystem::path& dir) {
  // An existing entry is accepted without changing its mode, and is_directory then rejects one
  // that is not a folder.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_error("cannot create", dir);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return Error{dir.string() + " is not a directory"};
  return Done{};
}

}  // namespace kestrova::files
