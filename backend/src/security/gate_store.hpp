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
Result<GateSettings> settings(storage::Connection& connection);

// Who changed a setting, for the audit trail.
struct Changer {
  std::string user_id;
  std::string email;
};

// Saves the settings and keeps the change (before, after, who, when) when anything changed.
Status save_settings(storage::Connection& connection, const GateSettings& before,
                     const GateSettings& after, const Changer& changer);

struct SettingsChange {
  Changer changed_by;
  std::string changed_at;
};

// The latest change; nullopt while the settings were never changed.
Result<std::optional<SettingsChange>> last_change(storage::Connection& connection);

// Every change, newest first: {id, user_id, user_email, before, after, changed_at}.
Result<nlohmann::json> changes(storage::Connection& connection);

nlohmann::json to_json(const GateSettings& settings);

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
  std::optional<std::string> approval_id;  // the approval request it answered, if any
};

struct Recorded {
  std::int64_t id = 0;
  std::string decided_at;
};

// Records the decision. An override also marks the latest scan as passed by override.
Result<Recorded> record(storage::Connection& connection, std::int64_t project_id,
                        const Decision& decision);

// A decision as the audit trail keeps it.
struct RecordedDecision {
  std::int64_t id = 0;
  std::string gate;
  std::string decision;  // "approved" or "override"
  std::string role;
  std::string user_id;
  std::string user_email;
  std::optional<std::string> notes;
  std::optional<std::int64_t> scan_id;  // the scan it passed (security gate)
  std::string decided_at;
  std::optional<std::string> approval_id;
};

// The project's decisions on `gate`, newest first.
Result<std::vector<RecordedDecision>> decisions(storage::Connection& connection,
                                                std::int64_t project_id, const std::string& gate);

// The newest decision that answered the approval request `approval_id`.
Result<std::optional<RecordedDecision>> decision_for(storage::Connection& connection,
                                                     const std::string& approval_id);

// The project's row id, nullopt when unknown.
Result<std::optional<std::int64_t>> project_id(storage::Connection& connection,
                                               const std::string& slug);

}  // namespace kestrova::security::gate_store
