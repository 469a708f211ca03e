/*
 * Brings a database up to date with a list of schema steps. It first checks that the steps are
 * numbered 1, 2, 3 with no gap, then makes sure the schema_migrations table exists. It reads the
 * highest recorded version and applies each later step in its own immediate transaction, together
 * with the row that records it. A stored version beyond the list is refused.
 */
#include <string>

#include "storage/migrations.hpp"
#include "util/clock.hpp"

namespace kestrova::storage {

namespace {

Status check_order(std::span<const Migration> migrations) {
  int expected = 1;
  for (const auto& migration : migrations) {
    // Example: versions 1, 2, 4 fail at the third entry, and the error names that step.
    if (migration.version != expected++) {
      return Error{"schema migrations out of order at " + std::string(migration.name)};
    }
  }
  return Done{};
}

Result<int> current_version(Connection& connection) {
  // coalesce turns the NULL max of an empty table into 0, so a new database starts at step 1.
  auto query = connection.prepare("SELECT coalesce(max(version), 0) FROM schema_migrations");
  if (!query) return std::move(query).error();
  auto row = query->step();
  if (!row) return std::move(row).error();
  return static_cast<int>(query->integer(0));
}

Status apply(Connection& connection, const Migration& migration) {
  auto transaction = Transaction::begin(connection, Transaction::Mode::immediate);
  if (!transaction) return std::move(transaction).error();
  // exec takes a NUL-terminated string; the view may not end at one.
  if (auto status = connection.exec(std::string(migration.sql).c_str()); !status) {
    return Error{"migration " + std::to_string(migration.version) + " (" +
                 std::string(migration.name) + ") failed: " + status.error().message};
  }
  auto record = connection.run(
      "INSERT INTO schema_migrations (version, name, applied_at) VALUES (?1, ?2, ?3)",
      migration.version, migration.name, now_iso8601());
  // Returning before commit leaves the rollback to the transaction's destructor, so a failed step
  // keeps neither its DDL nor its record.
  if (!record) return record;
  return transaction->commit();
}

}  // namespace

Result<int> migrate(Connection& connection, std::span<const Migration> migrations) {
  if (auto status = check_order(migrations); !status) return std::move(status).error();
  if (auto status = connection.exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
                                    " version INTEGER PRIMARY KEY,"
                                    " name TEXT NOT NULL,"
                                    " applied_at TEXT NOT NULL)");
      !status) {
    return std::move(status).error();
  }
  auto version = current_version(connection);
  if (!version) return version;
  const int known = static_cast<int>(migrations.size());
  if (version.value() > known) {
    return Error{"the database has schema version " + std::to_string(version.value()) +
                 ", newer than this backend knows (" + std::to_string(known) + ")"};
  }
  // Versions match positions, so version N means the first N steps are applied: with 9 steps and
  // version 6 stored, steps 7 to 9 run.
  for (const auto& migration : migrations.subspan(static_cast<std::size_t>(version.value()))) {
    if (auto status = apply(connection, migration); !status) return std::move(status).error();
  }
  // The list's length is returned even when no step ran, since every step is now applied.
  return known;
}

}  // namespace kestrova::storage
