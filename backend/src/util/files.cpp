#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/random.hpp"

namespace kestrova::files {

namespace {
Error errno_error(std::string_view what, const std::filesystem::path& path) {
  return Error{std::string(what) + " " + path.string() + ": " + std::strerror(errno)};
}
}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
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

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryCode = 8;

// A new temporary file beside `path` holding `content`, flushed to disk.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& path,
                                              std::string_view content, unsigned mode) {
  auto temporary = path;
  temporary += std::string(kTemporaryMark) + random::readable_code(kTemporaryCode);
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return errno_error("cannot create", temporary);
  // The mode exactly as asked, whatever the umask.
  Status status = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0
                      ? Status(Done{})
                      : Status(Error{std::strerror(errno)});
  if (status) status = write_all(fd.get(), content);
  if (status && ::fsync(fd.get()) != 0) status = Error{std::strerror(errno)};
  if (!status) {
    ::unlink(temporary.c_str());
    return Error{"cannot write " + path.string() + ": " + status.error().message};
  }
  return temporary;
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view content,
                             unsigned mode) {
  auto temporary = write_temporary(path, content, mode);
  if (!temporary) return std::move(temporary).error();
  if (::rename(temporary->c_str(), path.c_str()) != 0) {
    const Error error{"cannot write " + path.string() + ": " + std::strerror(errno)};
    ::unlink(temporary->c_str());
    return error;
  }
  return Done{};
}

Result<std::filesystem::path> store_under_free_name(const std::filesystem::path& dir,
                                                    const std::function<std::string(int)>& name_for,
                                                    std::string_view content, unsigned mode) {
  auto temporary = write_temporary(dir / name_for(0), content, mode);
  if (!temporary) return std::move(temporary).error();
  constexpr int kTries = 10000;
  for (int n = 0; n < kTries; ++n) {
    const auto target = dir / name_for(n);
    if (::link(temporary->c_str(), target.c_str()) == 0) {
      ::unlink(temporary->c_str());
      return target;
    }
    if (errno != EEXIST) {
      const auto error = errno_error("cannot store", target);
      ::unlink(temporary->c_str());
      return error;
    }
  }
  ::unlink(temporary->c_str());
  return Error{"no free name left in " + dir.string()};
}

bool is_temporary_name(std::string_view name) {
  // random::readable_code's alphabet.
  static constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  if (name.size() <= kTemporaryMark.size() + kTemporaryCode) return false;
  const auto code = name.substr(name.size() - kTemporaryCode);
  const auto mark =
      name.substr(name.size() - kTemporaryCode - kTemporaryMark.size(), kTemporaryMark.size());
  return mark == kTemporaryMark && code.find_first_not_of(alphabet) == std::string_view::npos;
}

Result<std::optional<std::string>> read_file(const std::filesystem::path& path,
                                             std::size_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return errno_error("cannot open", path);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errno_error("cannot read", path);
  if (!S_ISREG(info.st_mode)) return Error{path.string() + " is not a regular file"};
  if (static_cast<std::size_t>(info.st_size) > max_bytes) {
    return Error{path.string() + " is larger than " + std::to_string(max_bytes) + " bytes"};
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const auto count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno_error("cannot read", path);
    }
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
    if (content.size() > max_bytes) {
      return Error{path.string() + " is larger than " + std::to_string(max_bytes) + " bytes"};
    }
  }
  return std::optional<std::string>(std::move(content));
}

Status ensure_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_error("cannot create", dir);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return Error{dir.string() + " is not a directory"};
  return Done{};
}

}  // namespace kestrova::files
