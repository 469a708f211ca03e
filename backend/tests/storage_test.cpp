/*
 * Exercises storage::Database on a file inside a temporary directory. Opening applies numbered
 * migrations in order and records them. read and write each run a callback with a Connection, and
 * write undoes everything the callback did if it fails or throws. The helpers open_db, count_rows
 * and insert_note unwrap the Result and Status types, so each expectation fits on one line. kNotes
 * is the two-step schema most tests share.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <stdexcept>

#include "storage/database.hpp"
#include "test_backend.hpp"

namespace kestrova::storage {
namespace {

// Migration 2 holds two statements in one string, so a single migration can run several statements
// separated by semicolons.
constexpr std::array kNotes = {
    Migration{1, "notes", "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL UNIQUE)"},
    Migration{2, "tags",
              "CREATE TABLE tags (note_id INTEGER NOT NULL REFERENCES notes (id), tag TEXT);"
              "CREATE INDEX tags_by_note ON tags (note_id);"},
};

// Turns a failed open into an exception, so the test stops at that point with the database's
// message.
std::unique_ptr<Database> open_db(const std::filesystem::path& file,
                                  std::span<const Migration> migrations) {
  auto db = Database::open(file, migrations);
  if (!db) throw std::runtime_error(db.error().message);
  return std::move(db.value());
}

// Meant for single-value queries such as count(*); it reads column 0 of the first row and passes
// errors from prepare or step through unchanged.
Result<std::int64_t> count_rows(Database& db, const char* table_query) {
  return db.read([&](Connection& connection) -> Result<std::int64_t> {
    auto query = connection.prepare(table_query);
    if (!query) return std::move(query).error();
    auto row = query->step();
    if (!row) return std::move(row).error();
    return query->integer(0);
  });
}

// body is bound as ?1, so it is stored as a value and never parsed as SQL, as
// BoundValuesStayValues checks.
Status insert_note(Connection& connection, std::string_view body) {
  return connection.run("INSERT INTO notes (body) VALUES (?1)", body);
}

class StorageTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // file_ is built from dir_, which is declared first and so is initialized before it.
  std::filesystem::path file_ = dir_.path() / "test.db";
};

TEST_F(StorageTest, MigratesOnceAndRefusesANewerOrBrokenHistory) {
  {
    auto db = open_db(file_, kNotes);
    EXPECT_EQ(db->schema_version(), 2);
    auto mode = db->read([](Connection& connection) -> Result<std::string> {
      auto query = connection.prepare("PRAGMA journal_mode");
      if (!query || !query->step()) return Error{"no answer"};
      return query->text(0);
    });
    // Opening is expected to leave the database in WAL journal mode.
    EXPECT_EQ(mode.value(), "wal");
  }
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  // Only the owner may read or write the file: the mode bits must be exactly 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600);

  // Reopening applies nothing twice (a second CREATE TABLE would fail).
  EXPECT_EQ(open_db(file_, kNotes)->schema_version(), 2);
  // schema_migrations holds one row per applied migration: two after opening the same two-step
  // list several times.
  EXPECT_EQ(count_rows(*open_db(file_, kNotes), "SELECT count(*) FROM schema_migrations").value(),
            2);

  // An older program must not use a schema it does not know.
  const auto older = Database::open(file_, std::span(kNotes).first(1));
  // A database already at version 2 opened with only migration 1 is refused, with a message that
  // mentions "newer".
  ASSERT_FALSE(older.ok());
  EXPECT_NE(older.error().message.find("newer"), std::string::npos);

  // Versions must follow one another; jumping from 1 to 3 makes open fail, even on a fresh file.
  const std::array gap = {kNotes[0], Migration{3, "skips two", "SELECT 1"}};
  EXPECT_FALSE(Database::open(dir_.path() / "gap.db", gap).ok());
}

TEST_F(StorageTest, AFailingMigrationLeavesThePreviousSchema) {
  const std::array broken = {
      kNotes[0],
      Migration{2, "half", "CREATE TABLE first_half (x); CREATE TABLE second_half (x"},
  };
  const auto failed = Database::open(file_, broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("migration 2 (half)"), std::string::npos);

  // Reopening with migration 1 alone works because version 1 was kept.
  auto db = open_db(file_, std::span(kNotes).first(1));
  EXPECT_EQ(db->schema_version(), 1);
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM sqlite_schema WHERE name = 'first_half'").value(),
            0);
}

TEST_F(StorageTest, AFailedWriteLeavesNothingBehind) {
  auto db = open_db(file_, kNotes);
  ASSERT_TRUE(db->write([](Connection& c) { return insert_note(c, "kept"); }));

  // The work reports an error after a successful insert.
  EXPECT_FALSE(db->write([](Connection& c) -> Status {
    if (auto status = insert_note(c, "first"); !status) return status;
    return Error{"changed my mind"};
  }));
  // The second statement breaks a constraint.
  EXPECT_FALSE(db->write([](Connection& c) -> Status {
    if (auto status = insert_note(c, "second"); !status) return status;
    return insert_note(c, "kept");
  }));
  // A foreign key to nothing: enforced, so the whole write fails.
  EXPECT_FALSE(db->write([](Connection& c) -> Status {
    if (auto status = insert_note(c, "third"); !status) return status;
    return c.run("INSERT INTO tags (note_id, tag) VALUES (?1, ?2)", 999, "x");
  }));
  // The work throws.
  EXPECT_THROW(db->write([](Connection& c) -> Status {
    (void)insert_note(c, "fourth");
    throw std::runtime_error("boom");
  }),
               std::runtime_error);

  // Only "kept" remains: every insert made inside a failed write was rolled back.
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM notes").value(), 1);
  // Nothing was left locked or open by the failures.
  EXPECT_TRUE(db->write([](Connection& c) { return insert_note(c, "after"); }));
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM notes").value(), 2);
}

TEST_F(StorageTest, BoundValuesStayValues) {
  auto db = open_db(file_, kNotes);
  // The quote and comment syntax must come back byte for byte, since the value is bound rather
  // than spliced into the SQL.
  const std::string hostile = "x'); DROP TABLE notes; --";
  ASSERT_TRUE(db->write([&](Connection& c) { return insert_note(c, hostile); }));
  auto stored = db->read(
      [](Connection& c) { return c.query_one("SELECT body FROM notes", storage::first_text); });
  EXPECT_EQ(stored.value(), hostile);
}

TEST_F(StorageTest, OneRowQueriesAndPlainStatementsReportSqlitesMessage) {
  auto db = open_db(file_, kNotes);
  ASSERT_TRUE(db->write([](Connection& c) { return insert_note(c, "first"); }));
  // read returns the callback's Status, and EXPECT failures inside the callback are still
  // recorded.
  EXPECT_TRUE(db->read([](Connection& c) -> Status {
    const auto body_of = [&c](std::int64_t id) {
      return c.query_one("SELECT body FROM notes WHERE id = ?1", first_text, id);
    };
    EXPECT_EQ(body_of(1).value(), std::optional<std::string>("first"));
    // A missing row is not an error: query_one returns an empty optional.
    EXPECT_EQ(body_of(2).value(), std::nullopt);
    // Only the first row is read; the mapping sees this statement's columns.
    auto first = c.query_one("SELECT id, body FROM notes UNION ALL SELECT 7, 'second'",
                             [](const Statement& row) { return row.integer(0) * 10; });
    // The result is 1 * 10 from the first row, id 1; the second row of the UNION is never mapped.
    EXPECT_EQ(first.value(), std::optional<std::int64_t>(10));
    return Done{};
  }));
  auto missing =
      db->read([](Connection& c) { return c.query_one("SELECT body FROM nowhere", first_text); });
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("no such table: nowhere"), std::string::npos);
  auto duplicate = db->write([](Connection& c) { return insert_note(c, "first"); });
  ASSERT_FALSE(duplicate);
  EXPECT_NE(duplicate.error().message.find("UNIQUE constraint failed: notes.body"),
            std::string::npos);
  auto unbound = db->write(
      [](Connection& c) { return c.run("INSERT INTO notes (body) VALUES (?1)", nullptr); });
  ASSERT_FALSE(unbound);
  EXPECT_NE(unbound.error().message.find("NOT NULL constraint failed"), std::string::npos);
  // Only the first insert survived; the failed writes above added nothing.
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM notes").value(), 1);
}

}  // namespace
}  // namespace kestrova::storage
