#include "platform/linux/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrova::platform::linux_impl {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's own limit for path lookups

std::string errno_text(int error, const fs::path& path) {
  return std::string(std::strerror(error)) + ": " + path.string();
}

Status write_all(int fd, std::string_view text, const fs::path& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{"cannot write " + errno_text(errno, path)};
    text.remove_prefix(static_cast<size_t>(n));
  }
  return Done{};
}

}  // namespace

Result<fs::path> resolve_links(const fs::path& path) {
  fs::path current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) return Error{"cannot read the link " + current.string() + ": " + ec.message()};
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return Error{"too many levels of symbolic links: " + path.string()};
}

Result<std::optional<std::string>> read_existing(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error{"cannot read " + errno_text(errno, path)};
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return Error{"cannot read " + errno_text(error, path)};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(text));
}

Status replace_file_if_changed(const fs::path& path, std::string_view text) {
  auto real = resolve_links(path);
  if (!real) return real.error();
  const fs::path target = real.value();

  auto existing = read_existing(target);
  if (existing && existing.value() == text) return Done{};

  // Our own folders are made as needed; a link's target folder is the
  // user's (say, on a drive not mounted now) and is never made up.
  std::error_code ec;
  if (target == path) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Error{ec.message() + ": " + target.parent_path().string()};
  }

  // A name of its own per writer: two starts at once never share a half-written file.
  std::string temp_name = target.string() + ".XXXXXX";
  std::vector<char> temp(temp_name.begin(), temp_name.end());
  temp.push_back('\0');
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Error{"cannot write " + errno_text(errno, target.parent_path())};
  const fs::path temp_path(temp.data());

  // Keep the permissions the user gave the file; a new one is 0644, like any
  // desktop file (the temporary file itself starts private).
  struct stat existing_stat {};
  const mode_t mode =
      ::stat(target.c_str(), &existing_stat) == 0 ? (existing_stat.st_mode & 07777) : 0644;
  Status written = write_all(fd, text, temp_path);
  if (written && ::fchmod(fd, mode) != 0)
    written = Error{"cannot write " + errno_text(errno, temp_path)};
  if (written && ::fsync(fd) != 0) written = Error{"cannot write " + errno_text(errno, temp_path)};
  ::close(fd);
  if (written && ::rename(temp_path.c_str(), target.c_str()) != 0) {
    written = Error{"cannot replace " + errno_text(errno, target)};
  }
  if (!written) ::unlink(temp_path.c_str());
  return written;
}

Status edit_file(const fs::path& path,
                 const std::function<std::string(std::string_view existing)>& edit) {
  auto real = resolve_links(path);
  if (!real) return real.error();
  auto existing = read_existing(real.value());
  if (!existing) return existing.error();
  return replace_file_if_changed(path, edit(existing.value().value_or("")));
}

}  // namespace kestrova::platform::linux_impl
