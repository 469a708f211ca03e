#pragma once

// A small tmpfs for tests that need a disk that really fills up. It is mounted in a private
// mount namespace of the calling thread, so that only this thread, and the threads and
// processes it starts afterwards (a backend made after it), see it. Where that is not permitted
// the test skips and says why.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "test_backend.hpp"

namespace kestrova::test {

class PrivateTmpfs {
 public:
  // `options` as for mount(8), e.g. "size=256k" or "nr_inodes=8". nullptr and `why_not` set
  // when mounting is not permitted here.
  static std::unique_ptr<PrivateTmpfs> mount(const std::string& options, std::string& why_not) {
    static const int unshared = [] {
      if (::unshare(CLONE_NEWNS) != 0) return errno;
      // Mounts made below must not leak back into the machine's namespace.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
      return 0;
    }();
    if (unshared != 0) {
      why_not = std::string("no private mount namespace: ") + std::strerror(unshared);
      return nullptr;
    }
    auto disk = std::unique_ptr<PrivateTmpfs>(new PrivateTmpfs);
    if (::mount("tmpfs", disk->path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_not = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return nullptr;
    }
    disk->mounted_ = true;
    return disk;
  }

  ~PrivateTmpfs() {
    if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
  }

  const std::filesystem::path& path() const { return dir_.path(); }

  // Writes a filler file until the disk has no byte left.
  void fill() {
    const auto filler = path() / ".filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(64 * 1024, 'f');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    ::close(fd);
  }

  void drain() { std::filesystem::remove(path() / ".filler"); }

 private:
  PrivateTmpfs() = default;
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace kestrova::test
