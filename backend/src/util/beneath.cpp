#include "util/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace kestrova::files {
namespace {

// As many links as the kernel itself follows in one lookup.
constexpr int kMaxLinks = 40;
// openat2 answers EAGAIN when a rename raced the lookup; it is safe to ask again.
constexpr int kRaceRetries = 16;

std::atomic<bool> openat2_missing{false};

std::deque<std::string> parts_of(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

ErrnoResult<std::string> link_target(int folder, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const auto length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
  if (length < 0) return errno;
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

ErrnoResult<UniqueFd> open_folder(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  return fd;
}

ErrnoResult<UniqueFd> open_beneath_by_walk(int root, std::string_view relative, int flags,
                                           mode_t mode) {
  if (relative.find('\0') != std::string_view::npos) return EINVAL;
  if (!relative.empty() && relative.front() == '/') return EXDEV;
  std::vector<UniqueFd> held;  // folders below `root`, innermost last
  const auto here = [&] { return held.empty() ? root : held.back().get(); };
  auto parts = parts_of(relative);
  int links = 0;
  while (!parts.empty()) {
    const auto name = std::move(parts.front());
    parts.pop_front();
    if (name == "..") {
      if (held.empty()) return EXDEV;
      held.pop_back();
      continue;
    }
    const bool last = parts.empty();
    // O_NOFOLLOW everywhere: a link is read and followed here, where its target is checked.
    UniqueFd fd(last ? ::openat(here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                     : ::openat(here(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int error = fd ? 0 : errno;
    bool maybe_link = !fd && (error == ELOOP || error == ENOTDIR);
    if (fd && last && (flags & O_PATH)) {
      // O_PATH | O_NOFOLLOW opens a link itself instead of failing.
      struct stat info {};
      maybe_link = ::fstat(fd.get(), &info) == 0 && S_ISLNK(info.st_mode);
    }
    if (maybe_link) {
      auto target = link_target(here(), name);
      if (target) {
        if (++links > kMaxLinks) return ELOOP;
        if (target->empty()) return ENOENT;
        if (target->front() == '/') return EXDEV;
        auto more = parts_of(*target);
        parts.insert(parts.begin(), more.begin(), more.end());
        continue;
      }
    }
    if (!fd) return error;
    if (last) return fd;
    held.push_back(std::move(fd));
  }
  UniqueFd fd(::openat(here(), ".", flags | O_CLOEXEC, mode));
  if (!fd) return errno;
  return fd;
}

ErrnoResult<UniqueFd> open_beneath(int root, std::string_view relative, int flags, mode_t mode) {
  if (relative.find('\0') != std::string_view::npos) return EINVAL;
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) == O_CREAT || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
      const auto fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
      if (fd >= 0) return UniqueFd(static_cast<int>(fd));
      const int error = errno;
      if (error == EAGAIN && attempt < kRaceRetries) continue;
      // Renames going on all the time: the walk, which holds each folder it passed, still
      // answers.
      if (error == EAGAIN) break;
      if (error == ENOSYS) {
        openat2_missing.store(true, std::memory_order_relaxed);
        break;
      }
      return error;
    }
  }
  return open_beneath_by_walk(root, relative, flags, mode);
}

ErrnoResult<Placement> place_beneath(int root, std::string_view relative) {
  std::string path(relative);
  for (int links = 0;; ++links) {
    if (links > kMaxLinks) return ELOOP;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    auto folder_path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return EISDIR;
    auto folder = open_beneath(root, folder_path, O_PATH | O_DIRECTORY);
    if (!folder) return folder.error();
    auto target = link_target(folder->get(), name);
    if (!target) {
      if (target.error() == EINVAL || target.error() == ENOENT) {
        return Placement{std::move(*folder), std::move(name)};
      }
      return target.error();
    }
    // Whatever the link names is placed from the top again; the folder opened above may
    // already be another one by now, and only the walk below the root decides.
    if (target->empty()) return ENOENT;
    if (target->front() == '/') return EXDEV;
    path = folder_path.empty() ? *target : folder_path + "/" + *target;
  }
}

ErrnoResult<UniqueFd> make_folders_beneath(int root, std::string_view relative) {
  auto here = open_beneath(root, "", O_PATH | O_DIRECTORY);
  if (!here) return here.error();
  std::string reached;
  for (const auto& part : parts_of(relative)) {
    const auto next = reached.empty() ? part : reached + "/" + part;
    auto opened = open_beneath(root, next, O_PATH | O_DIRECTORY);
    if (!opened && opened.error() == ENOENT) {
      // mkdirat never follows a link in the last place; the folder is then opened from the
      // root again like any other.
      if (::mkdirat(here->get(), part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
      opened = open_beneath(root, next, O_PATH | O_DIRECTORY);
    }
    if (!opened) return opened.error();
    here = std::move(opened);
    reached = next;
  }
  return here;
}

}  // namespace kestrova::files
