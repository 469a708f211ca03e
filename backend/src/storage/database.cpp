#include "storage/database.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrova::storage {

namespace {

// SQLite would create the file with the process umask (often 0644); create it first with 0600
// since it will hold account data. The -wal and -shm files take the database file's mode.
Status create_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error{"cannot create " + file.string() + ": " + std::strerror(errno)};
  ::close(fd);
  return Done{};
}

Status configure(Connection& connection) {
  // WAL: readers never block the writer. synchronous=FULL: an acknowledged write survives a
  // power cut, not only a crash. foreign_keys is off by default in SQLite and per connection.
  if (auto status = connection.exec(
          "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;"
          " PRAGMA trusted_schema = OFF;");
      !status) {
    return status;
  }
  sqlite3_busy_timeout(connection.handle(), 5000);
  // journal_mode answers with the mode it actually took (a read-only medium keeps "delete").
  auto mode = connection.prepare("PRAGMA journal_mode");
  if (!mode) return std::move(mode).error();
  if (auto row = mode->step(); !row || !row.value() || mode->text(0) != "wal") {
    return Error{"the database cannot use write-ahead logging"};
  }
  return Done{};
}

}  // namespace

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file,
                                                 std::span<const Migration> migrations) {
  if (auto status = create_private_file(file); !status) return std::move(status).error();
  auto connection = Connection::open(file);
  if (!connection) return std::move(connection).error();
  if (auto status = configure(connection.value()); !status) {
    return Error{file.string() + ": " + status.error().message};
  }
  auto version = migrate(connection.value(), migrations);
  if (!version) return Error{file.string() + ": " + version.error().message};
  return std::make_unique<Database>(std::move(connection).value(), version.value());
}

}  // namespace kestrova::storage
