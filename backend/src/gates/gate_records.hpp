#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "gates/decision_error.hpp"
#include "kestrova/result.hpp"
#include "security/gate_store.hpp"
#include "security/verdict.hpp"
#include "storage/database.hpp"

// What the gates show besides a decision: a gate's state and audit trail, the security gate's
// settings and who may change them, and the folder a security scan reads.
namespace kestrova::gates {

struct GateRecord {
  std::string status;        // the phase's status; else "approved" once decided, else "pending"
  std::vector<security::gate_store::RecordedDecision> decisions;  // newest first
  // The security gate's settings and latest scan, for that gate only.
  struct Security {
    bool enabled = false;
    std::string severity;
    std::optional<nlohmann::json> verdict;
    std::optional<std::string> scanned_at;
  };
  std::optional<Security> security;
};

// Anyone may read a gate's state; not_found for an unknown project.
Result<GateRecord, DecisionError> gate_record(storage::Database& db, const std::string& slug,
                                              const std::string& gate);

// Who decided what (e-mail addresses of the team): for signed-in eyes only. Newest first.
Result<std::vector<security::gate_store::RecordedDecision>, DecisionError> gate_audit(
    storage::Database& db, const std::string& slug, const std::string& gate);

// The security gate's settings with what changed them last.
struct SettingsRecord {
  security::GateSettings settings;
  std::optional<security::gate_store::SettingsChange> last_change;  // none: never changed
};

Result<SettingsRecord, DecisionError> security_settings(storage::Database& db);

// Changes the security gate's settings as the signed-in user, who must be an architect or an
// admin (checked first); `merge` turns the current settings into the new ones, or refuses. Every
// change is kept.
using SettingsMerge =
    std::function<Result<security::GateSettings, DecisionError>(security::GateSettings)>;
Result<SettingsRecord, DecisionError> change_security_settings(storage::Database& db,
                                                               const SettingsMerge& merge);

// The folder of the project a signed-in user asks to scan.
Result<std::filesystem::path, DecisionError> scan_folder(storage::Database& db,
                                                         const std::string& slug);

}  // namespace kestrova::gates
