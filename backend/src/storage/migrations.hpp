#pragma once

#include <span>
#include <string_view>

#include "kestrova/result.hpp"
#include "storage/sqlite.hpp"

namespace kestrova::storage {

// One step of the schema's history. Applied steps are never edited: a change to the schema is
// a new step at the end of the list.
struct Migration {
  int version;  // 1, 2, 3, ... with no gaps
  std::string_view name;
  std::string_view sql;  // fixed DDL; may hold several statements
};

// The backend's schema history, oldest first. Each endpoint family adds its tables here.
std::span<const Migration> app_migrations();

// Brings the database up to the last step of `migrations`, each step in its own transaction
// together with its row in `schema_migrations`, so a failing step leaves the schema at the
// previous version. Returns the version reached. A database from a newer backend (a version
// beyond the list) is refused rather than used with a schema this program does not know.
Result<int> migrate(Connection& connection, std::span<const Migration> migrations);

}  // namespace kestrova::storage
