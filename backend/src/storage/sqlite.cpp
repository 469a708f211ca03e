/*
 * Implements the SQLite wrappers: Connection owns the database handle and compiles statements,
 * Statement binds parameters, steps and reads columns, and Transaction wraps work on a Connection
 * in BEGIN and COMMIT. Failures come back as an Error with SQLite's message, and bind failures
 * wait in the Statement until step().
 */
#include "storage/sqlite.hpp"

namespace kestrova::storage {

Result<Connection> Connection::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // NOFOLLOW refuses a path that is a symbolic link, and CREATE turns a missing file into a new
  // database.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  Connection connection(raw);  // owns the handle even when opening failed
  if (rc != SQLITE_OK) {
    // When a handle was allocated it holds the detailed message; otherwise only the code's generic
    // text exists.
    return Error{"cannot open " + file.string() + ": " +
                 (raw ? connection.error_message() : std::string(sqlite3_errstr(rc)))};
  }
  sqlite3_extended_result_codes(raw, 1);
  return connection;
}

Status Connection::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // SQLite allocated the message, so it must go back through sqlite3_free once it has been
    // copied.
    std::string text = message ? message : error_message();
    sqlite3_free(message);
    return Error{text};
  }
  return Done{};
}

Result<Statement> Connection::prepare_unbound(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  // The statement is wrapped before `rc` is checked so that anything SQLite built is finalized on
  // every return path.
  Statement statement(raw, db_.get());
  if (rc != SQLITE_OK) return Error{"prepare failed: " + error_message()};
  // SQL made only of whitespace or comments succeeds but compiles nothing.
  if (raw == nullptr) return Error{"prepare failed: empty statement"};
  return statement;
}

Statement& Statement::check_bind(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = sqlite3_errstr(rc);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may end before step() runs.
  return check_bind(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bind(int index, std::int64_t number) {
  return check_bind(sqlite3_bind_int64(statement_.get(), index, number));
}

Statement& Statement::bind(int index, std::nullptr_t) {
  return check_bind(sqlite3_bind_null(statement_.get(), index));
}

Result<bool> Statement::step() {
  // A failed bind leaves its parameter NULL, so the statement must not run at all.
  if (bind_error_) return Error{"bind failed: " + *bind_error_};
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error{sqlite3_errmsg(db_)};
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).error();
    if (!row.value()) return Done{};
  }
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

std::string Statement::text(int column) const {
  // The text is fetched before its size because fetching may convert the value, and the size then
  // counts the converted bytes; a NULL column yields an empty string.
  const auto* data = sqlite3_column_text(statement_.get(), column);
  const auto size = sqlite3_column_bytes(statement_.get(), column);
  return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

Result<Transaction> Transaction::begin(Connection& connection, Mode mode) {
  auto status = connection.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!status) return std::move(status).error();
  return Transaction(connection);
}

Transaction::~Transaction() {
  // A failed statement may already have ended the transaction; only roll back an open one.
  if (connection_ && !sqlite3_get_autocommit(connection_->handle())) {
    connection_->exec("ROLLBACK");
  }
}

Status Transaction::commit() {
  if (!connection_) return Error{"transaction already ended"};
  auto status = connection_->exec("COMMIT");
  if (status) connection_ = nullptr;  // on failure the destructor rolls back
  return status;
}

}  // namespace kestrova::storage
