#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kestrova/result.hpp"

// Thin RAII wrappers over the SQLite C API. Values always reach SQL through bound parameters:
// there is deliberately no way to format outside input into a statement's text.
namespace kestrova::storage {

class Statement;

// One open database connection. Not thread-safe by itself; Database serialises access.
class Connection {
 public:
  static Result<Connection> open(const std::filesystem::path& file);

  // Runs fixed SQL (schema, pragmas) that may hold several statements. Never pass text that
  // holds outside input here: use prepare() and bind it.
  Status exec(const char* sql);

  // Prepares one statement and binds `args` to ?1, ?2, ... in order.
  template <class... Args>
  Result<Statement> prepare(std::string_view sql, const Args&... args);

  // Prepares, binds and steps a statement that returns no rows to its end.
  template <class... Args>
  Status run(std::string_view sql, const Args&... args);

  // The first row of a query, handed to `read` (which reads its columns), or nothing when the
  // query returns no rows.
  template <class Read, class... Args>
  auto query_one(std::string_view sql, Read&& read, const Args&... args)
      -> Result<std::optional<std::invoke_result_t<Read&, const Statement&>>>;

  // Every row of a query, each handed to `read`, in the query's order.
  template <class Read, class... Args>
  auto query_all(std::string_view sql, Read&& read, const Args&... args)
      -> Result<std::vector<std::invoke_result_t<Read&, const Statement&>>>;

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const { return sqlite3_changes64(db_.get()); }
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }
  std::string error_message() const { return sqlite3_errmsg(db_.get()); }
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}
  Result<Statement> prepare_unbound(std::string_view sql);

  std::unique_ptr<sqlite3, Closer> db_;
};

// One prepared statement. bind() records the first failure and step() reports it, so that a
// chain of binds needs one check.
class Statement {
 public:
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t number);
  Statement& bind(int index, int number) { return bind(index, static_cast<std::int64_t>(number)); }
  Statement& bind(int index, bool flag) { return bind(index, static_cast<std::int64_t>(flag)); }
  Statement& bind(int index, std::nullptr_t);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  // One step: true when a row is ready to read, false when the statement is done.
  Result<bool> step();
  // Steps until done: for statements that return no rows.
  Status run();
  // Steps until done, handing each row to `read` (which reads the columns of this statement).
  template <class Read>
  Status each_row(Read&& read) {
    for (;;) {
      auto row = step();
      if (!row) return std::move(row).error();
      if (!row.value()) return Done{};
      read(*this);
    }
  }

  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;

 private:
  friend class Connection;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Statement(sqlite3_stmt* statement, sqlite3* db) : statement_(statement), db_(db) {}
  Statement& check_bind(int rc);

  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  sqlite3* db_;
  std::optional<std::string> bind_error_;
};

template <class... Args>
Result<Statement> Connection::prepare(std::string_view sql, const Args&... args) {
  auto statement = prepare_unbound(sql);
  if (!statement) return statement;
  int index = 0;
  (statement->bind(++index, args), ...);
  return statement;
}

template <class... Args>
Status Connection::run(std::string_view sql, const Args&... args) {
  auto statement = prepare(sql, args...);
  if (!statement) return std::move(statement).error();
  return statement->run();
}

template <class Read, class... Args>
auto Connection::query_one(std::string_view sql, Read&& read, const Args&... args)
    -> Result<std::optional<std::invoke_result_t<Read&, const Statement&>>> {
  using Row = std::invoke_result_t<Read&, const Statement&>;
  auto statement = prepare(sql, args...);
  if (!statement) return std::move(statement).error();
  auto row = statement->step();
  if (!row) return std::move(row).error();
  if (!row.value()) return std::optional<Row>();
  return std::optional<Row>(read(std::as_const(*statement)));
}

template <class Read, class... Args>
auto Connection::query_all(std::string_view sql, Read&& read, const Args&... args)
    -> Result<std::vector<std::invoke_result_t<Read&, const Statement&>>> {
  using Row = std::invoke_result_t<Read&, const Statement&>;
  auto statement = prepare(sql, args...);
  if (!statement) return std::move(statement).error();
  std::vector<Row> rows;
  auto done = statement->each_row(
      [&](const Statement& row) { rows.push_back(read(row)); });
  if (!done) return std::move(done).error();
  return rows;
}

// A reader for query_one and query_all: the first column as text.
inline std::string first_text(const Statement& row) {
  return row.text(0);
}

// BEGIN ... COMMIT, rolled back unless commit() succeeded (also when an exception unwinds).
class Transaction {
 public:
  // IMMEDIATE takes the write lock at once, so a writer never fails half-way on a lock.
  enum class Mode { deferred, immediate };
  static Result<Transaction> begin(Connection& connection, Mode mode);

  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;  // null once committed, rolled back or moved from
};

}  // namespace kestrova::storage
