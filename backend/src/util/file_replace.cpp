#include "util/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/files.hpp"
#include "util/random.hpp"

namespace kestrova::files {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryCode = 8;

Error errno_error(std::string_view what, const std::filesystem::path& path) {
  return Error{std::string(what) + " " + path.string() + ": " + std::strerror(errno)};
}

// A new temporary file beside `path` holding `content`, flushed to disk.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& path,
                                              std::string_view content, unsigned mode) {
  auto temporary = path;
  temporary += std::string(kTemporaryMark) + random::readable_code(kTemporaryCode);
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return errno_error("cannot create", temporary);
  // The mode exactly as asked, whatever the umask.
  Status status = Done{};
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) status = Error{std::strerror(errno)};
  if (status) status = write_all(fd.get(), content);
  if (status && ::fsync(fd.get()) != 0) status = Error{std::strerror(errno)};
  if (!status) {
    ::unlink(temporary.c_str());
    return Error{"cannot write " + path.string() + ": " + status.error().message};
  }
  return temporary;
}

}  // namespace

Status replace_file(const std::filesystem::path& path, std::string_view content, unsigned mode) {
  auto temporary = write_temporary(path, content, mode);
  if (!temporary) return std::move(temporary).error();
  if (::rename(temporary->c_str(), path.c_str()) != 0) {
    const auto error = errno_error("cannot write", path);
    ::unlink(temporary->c_str());
    return error;
  }
  // The rename survives a power cut only once the folder itself is flushed.
  UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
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
  static constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  if (name.size() <= kTemporaryMark.size() + kTemporaryCode) return false;
  const auto code = name.substr(name.size() - kTemporaryCode);
  const auto mark =
      name.substr(name.size() - kTemporaryCode - kTemporaryMark.size(), kTemporaryMark.size());
  return mark == kTemporaryMark && code.find_first_not_of(alphabet) == std::string_view::npos;
}

}  // namespace kestrova::files
