#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>

#include "kestrova/result.hpp"
#include "storage/migrations.hpp"
#include "storage/sqlite.hpp"

namespace kestrova::storage {

inline constexpr const char* kDatabaseFileName = "kestrova.db";

// The backend's one SQLite database: opened once at start-up (WAL, foreign keys on, migrated)
// and shared by every endpoint family through AppContext.
//
// Thread-safe: handlers on different I/O threads take turns on the one connection. The work
// passed to read() and write() must be short and must not call read() or write() again.
class Database {
 public:
  // Opens (creating when missing, readable by the user alone) and migrates the database.
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file,
                                                std::span<const Migration> migrations);

  // Runs `work(Connection&)` in one write transaction. The transaction commits when `work`
  // returns a value and rolls back when it returns an error or throws, so a failed write leaves
  // nothing behind. `work` returns a Result.
  template <class Work>
  auto write(Work&& work) -> std::invoke_result_t<Work, Connection&> {
    return in_transaction(Transaction::Mode::immediate, std::forward<Work>(work));
  }

  // Runs `work(Connection&)` in a read transaction: it sees one consistent snapshot.
  template <class Work>
  auto read(Work&& work) -> std::invoke_result_t<Work, Connection&> {
    return in_transaction(Transaction::Mode::deferred, std::forward<Work>(work));
  }

  int schema_version() const { return schema_version_; }

  explicit Database(Connection connection, int version)
      : connection_(std::move(connection)), schema_version_(version) {}

 private:
  template <class Work>
  auto in_transaction(Transaction::Mode mode, Work&& work)
      -> std::invoke_result_t<Work, Connection&> {
    // The work may use its own error type, constructible from Error.
    using Outcome = std::invoke_result_t<Work, Connection&>;
    std::lock_guard lock(mutex_);
    auto transaction = Transaction::begin(connection_, mode);
    if (!transaction) return Outcome(std::move(transaction).error());
    auto result = work(connection_);
    if (!result) return result;  // the transaction's destructor rolls back
    if (auto status = transaction->commit(); !status) return Outcome(std::move(status).error());
    return result;
  }

  std::mutex mutex_;
  Connection connection_;
  int schema_version_;
};

}  // namespace kestrova::storage
