/*
 * Writes files into an already open folder descriptor without ever showing a partial file. Content
 * first goes to a hidden, randomly named temporary that is created exclusively without following
 * links, set to the requested mode and flushed. replace_file_at renames it over the target and
 * flushes the folder, while store_under_free_name hard-links it to the first free name from the
 * caller's generator and then removes it. is_temporary_name recognises the names that
 * temporary_name makes.
 */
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

constexpr std::string_view kTemporaryPrefix = ".kestrova-tmp-";
constexpr std::size_t kTemporaryCode = 16;

int write_everything(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      // An interrupted write is retried, and a short write advances past the bytes already
      // written.
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// A new temporary file in `folder` holding `content`, flushed to disk: its name, or an errno.
Result<std::string, int> write_temporary(int folder, std::string_view content, unsigned mode) {
  auto name = temporary_name();
  // O_EXCL and O_NOFOLLOW make the open fail, rather than reuse, when a file or link already has
  // this name.
  UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600));
  if (!fd) return errno;
  // The mode exactly as asked, whatever the umask.
  int error = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  if (error == 0) error = write_everything(fd.get(), content);
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  // On any failed step the temporary is removed before the errno is returned.
  if (error != 0) {
    ::unlinkat(folder, name.c_str(), 0);
    return error;
  }
  return name;
}

}  // namespace

std::string temporary_name() {
  return std::string(kTemporaryPrefix) + random::readable_code(kTemporaryCode);
}

int replace_file_at(int folder, std::string_view name, std::string_view content, unsigned mode) {
  const std::string target(name);
  auto temporary = write_temporary(folder, content, mode);
  if (!temporary) return temporary.error();
  if (::renameat(folder, temporary->c_str(), folder, target.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder, temporary->c_str(), 0);
    return error;
  }
  // The rename survives a power cut only once the folder itself is flushed.
  UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failure to open or flush the folder is ignored, so 0 is returned once the rename succeeded.
  if (readable) ::fsync(readable.get());
  return 0;
}

Result<std::string> store_under_free_name(int folder, const std::function<std::string(int)>& name_for,
                                          std::string_view content, unsigned mode) {
  const auto failed = [](std::string_view what, const std::string& name, int code) {
    return Error{std::string(what) + " " + name + ": " + std::strerror(code)};
  };
  auto temporary = write_temporary(folder, content, mode);
  if (!temporary) return failed("cannot store", name_for(0), temporary.error());
  constexpr int kTries = 10000;
  for (int n = 0; n < kTries; ++n) {
    auto name = name_for(n);
    // linkat fails with EEXIST on a taken name, so nothing is overwritten. For example, if the
    // names for 0 and 1 exist, the one for 2 is used.
    if (::linkat(folder, temporary->c_str(), folder, name.c_str(), 0) == 0) {
      ::unlinkat(folder, temporary->c_str(), 0);
      return name;
    }
    if (errno != EEXIST) {
      const auto error = failed("cannot store", name, errno);
      ::unlinkat(folder, temporary->c_str(), 0);
      return error;
    }
  }
  ::unlinkat(folder, temporary->c_str(), 0);
  return Error{"no free name left for " + name_for(0)};
}

bool is_temporary_name(std::string_view name) {
  static constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  // The length must match exactly: the 14-character prefix plus 16 code characters gives 30.
  if (name.size() != kTemporaryPrefix.size() + kTemporaryCode) return false;
  return name.starts_with(kTemporaryPrefix) &&
         name.substr(kTemporaryPrefix.size()).find_first_not_of(alphabet) == std::string_view::npos;
}

}  // namespace kestrova::files
