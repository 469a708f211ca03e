#include "updater/installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace kestrova::updater {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Exchanges two paths atomically where the file system can; otherwise `from`
// is renamed onto the free name `to` (the caller arranges that).
int exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

bool stays_inside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  return true;
}

struct ArchiveReader {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriter {
  void operator()(archive* a) const { archive_write_free(a); }
};

}  // namespace

fs::path previous_dir_of(const fs::path& install_dir) {
  auto dir = install_dir;
  if (!dir.has_filename()) dir = dir.parent_path();
  return dir.parent_path() / (dir.filename().string() + ".previous");
}

Status unpack_archive(const fs::path& archive_path, const fs::path& into) {
  std::unique_ptr<archive, ArchiveReader> reader(archive_read_new());
  std::unique_ptr<archive, ArchiveWriter> writer(archive_write_disk_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_none(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  // Modes and times as packed, never owners; nothing is written through a
  // link, and no entry replaces another.
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                        ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return Error{"cannot open the update package: " +
                 std::string(archive_error_string(reader.get()) ?: "unknown error")};
  }
  archive_entry* entry = nullptr;
  while (true) {
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      return Error{"the update package is damaged: " +
                   std::string(archive_error_string(reader.get()) ?: "unknown error")};
    }
    const fs::path relative = fs::path(archive_entry_pathname(entry)).lexically_normal();
    if (relative == ".") continue;
    if (!stays_inside(relative)) {
      return Error{"the update package holds a path outside its folder: " + relative.string()};
    }
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return Error{"the update package holds a special file: " + relative.string()};
    }
    if (type == AE_IFLNK) {
      const fs::path target = archive_entry_symlink(entry) ?: "";
      if (!stays_inside((relative.parent_path() / target).lexically_normal())) {
        return Error{"the update package holds a link leading outside its folder: " +
                     relative.string()};
      }
    }
    if (const char* link = archive_entry_hardlink(entry)) {
      const fs::path target = fs::path(link).lexically_normal();
      if (!stays_inside(target)) {
        return Error{"the update package holds a link leading outside its folder: " +
                     relative.string()};
      }
      archive_entry_copy_hardlink(entry, (into / target).c_str());
    }
    archive_entry_copy_pathname(entry, (into / relative).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return Error{"cannot unpack the update: " +
                   std::string(archive_error_string(writer.get()) ?: "unknown error")};
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int data_rc;
    while ((data_rc = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
        return Error{"cannot unpack the update: " +
                     std::string(archive_error_string(writer.get()) ?: "unknown error")};
      }
    }
    if (data_rc != ARCHIVE_EOF) {
      return Error{"the update package is damaged: " +
                   std::string(archive_error_string(reader.get()) ?: "unknown error")};
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return Error{"cannot unpack the update: " +
                   std::string(archive_error_string(writer.get()) ?: "unknown error")};
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return Error{"cannot unpack the update: " +
                 std::string(archive_error_string(writer.get()) ?: "unknown error")};
  }
  return Done{};
}

Status swap_in(const fs::path& staged, const fs::path& install_dir) {
  const auto previous = previous_dir_of(install_dir);
  std::error_code ec;
  fs::remove_all(previous, ec);
  if (ec) return Error{"cannot remove the old " + previous.string() + ": " + ec.message()};

  if (exchange(staged, install_dir) == 0) {
    // `staged` now holds the running version; keep it as the previous one.
    if (::rename(staged.c_str(), previous.c_str()) == 0) return Done{};
    const int error = errno;
    (void)exchange(staged, install_dir);
    return Error{"cannot keep the previous version as " + previous.string() + ": " +
                 errno_text(error)};
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return Error{"cannot swap in the update at " + install_dir.string() + ": " + errno_text(errno)};
  }
  // No atomic exchange on this file system: two renames, undone on failure.
  if (::rename(install_dir.c_str(), previous.c_str()) != 0) {
    return Error{"cannot move the installation aside: " + errno_text(errno)};
  }
  if (::rename(staged.c_str(), install_dir.c_str()) != 0) {
    const int error = errno;
    (void)::rename(previous.c_str(), install_dir.c_str());
    return Error{"cannot swap in the update at " + install_dir.string() + ": " + errno_text(error)};
  }
  return Done{};
}

Status restore_previous(const fs::path& install_dir) {
  const auto previous = previous_dir_of(install_dir);
  std::error_code ec;
  if (!fs::is_directory(previous, ec)) return Error{"no previous version to restore"};
  if (exchange(previous, install_dir) != 0) {
    // Without an exchange: the failed tree moves onto a free name first.
    const auto failed = previous.parent_path() / (install_dir.filename().string() + ".failed");
    fs::remove_all(failed, ec);
    if (::rename(install_dir.c_str(), failed.c_str()) != 0 ||
        ::rename(previous.c_str(), install_dir.c_str()) != 0) {
      return Error{"cannot restore the previous version: " + errno_text(errno)};
    }
    fs::remove_all(failed, ec);
    return Done{};
  }
  fs::remove_all(previous, ec);  // now the version that failed
  return Done{};
}

void discard_previous(const fs::path& install_dir) {
  std::error_code ec;
  fs::remove_all(previous_dir_of(install_dir), ec);
}

}  // namespace kestrova::updater
