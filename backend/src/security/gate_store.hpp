#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/result.hpp"
#include "security/verdict.hpp"
#include "storage/database.hpp"

// What the gates keep in the database: the security gate's settings, each project's scans, and
// every gate decision (the audit trail). Scans and decisions belong to a project and go with it.
namespace kestrova::security::gate_store {

Result<GateSettings> settings(storage::Database& db);
Result<GateSettings> save_settings(storage::Database& db, const GateSettings& settings);

// Stores a scan's verdict for the project; false when the project is unknown.
Result<bool> save_scan(storage::Database& db, const std::string& slug,
                       const nlohmann::json& verdict);

struct StoredScan {
  std::int64_t id = 0;
  nlohmann::json verdict;
  std::string scanned_at;
};
Result<std::optional<StoredScan>> latest_scan(storage::Connection& connection,
                                              std::int64_t project_id);

struct Decision {
  std::string gate;
  std::string decision;  // "approved" or "override"
  std::string role;
  std::string user_id;
  std::string user_email;
  std::optional<std::string> notes;
};

struct Recorded {
  std::int64_t id = 0;
  std::string decided_at;
};

// Records the decision. An override also marks the latest scan as passed by override.
Result<Recorded> record(storage::Connection& connection, std::int64_t project_id,
                        const Decision& decision);

// The project's decisions on `gate`, newest first, as JSON.
Result<nlohmann::json> decisions(storage::Connection& connection, std::int64_t project_id,
                                 const std::string& gate);

// The project's row id, nullopt when unknown.
Result<std::optional<std::int64_t>> project_id(storage::Connection& connection,
                                               const std::string& slug);

}  // namespace kestrova::security::gate_store
