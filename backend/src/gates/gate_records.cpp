/*
 * Reads and changes what the gates show besides a decision, each public function doing its work
 * inside one db.read or db.write callback. gate_record and gate_audit resolve the slug through
 * project_of, which turns a store failure into a DecisionError and a missing project into
 * not_found, then load the gate's decisions. gate_record adds the phase status and, for the
 * security gate only, its settings and latest scan. change_security_settings checks the changer,
 * then merges and saves the settings and reads them back through settings_record. scan_folder
 * checks sign-in in its own read before it looks the project up.
 */
#include "gates/gate_records.hpp"

#include "gates/decision_service.hpp"
#include "projects/project_store.hpp"
#include "security/gate_store.hpp"

namespace kestrova::gates {
namespace {

using storage::Connection;
namespace store = security::gate_store;
using Decisions = std::vector<store::RecordedDecision>;

// Two layers can fail here: the outer Result carries a store error, and the inner optional is
// empty when no project has that slug.
Result<std::int64_t, DecisionError> project_of(Connection& c, const std::string& slug) {
  auto id = store::project_id(c, slug);
  if (!id) return DecisionError(std::move(id).error());
  if (!id.value()) return not_found("project not found");
  return *id.value();
}

// Shared by security_settings and change_security_settings; the latter calls it after saving, so
// its answer holds the new settings and their latest change.
Result<SettingsRecord, DecisionError> settings_record(Connection& c) {
  auto settings = store::settings(c);
  if (!settings) return DecisionError(std::move(settings).error());
  auto change = store::last_change(c);
  if (!change) return DecisionError(std::move(change).error());
  return SettingsRecord{std::move(settings).value(), std::move(change).value()};
}

}  // namespace

Result<GateRecord, DecisionError> gate_record(storage::Database& db, const std::string& slug,
                                              const std::string& gate) {
  return db.read([&](Connection& c) -> Result<GateRecord, DecisionError> {
    auto project = project_of(c, slug);
    if (!project) return std::move(project).error();
    auto decisions = store::decisions(c, project.value(), gate);
    if (!decisions) return DecisionError(std::move(decisions).error());
    // status.value() is itself optional: empty when the project has no row for this phase.
    auto status =
        c.query_one("SELECT status FROM project_phases WHERE project_id = ?1 AND phase = ?2",
                    storage::first_text, project.value(), gate);
    if (!status) return DecisionError(std::move(status).error());
    GateRecord record;
    record.decisions = std::move(decisions).value();
    // A stored phase status wins. Without a row the status comes from the decisions: none gives
    // "pending", at least one gives "approved".
    record.status = status.value().value_or(record.decisions.empty() ? "pending" : "approved");
    // Only the security gate carries settings and a scan; for any other gate record.security stays
    // empty.
    if (gate == "security") {
      auto settings = store::settings(c);
      if (!settings) return DecisionError(std::move(settings).error());
      auto scan = store::latest_scan(c, project.value());
      if (!scan) return DecisionError(std::move(scan).error());
      // verdict and scanned_at start empty and stay so when the project has never been scanned.
      GateRecord::Security security{settings->enabled, settings->severity, std::nullopt,
                                    std::nullopt};
      if (scan.value()) {
        security.verdict = scan.value()->verdict;
        security.scanned_at = scan.value()->scanned_at;
      }
      record.security = std::move(security);
    }
    return record;
  });
}

Result<Decisions, DecisionError> gate_audit(storage::Database& db, const std::string& slug,
                                            const std::string& gate) {
  return db.read([&](Connection& c) -> Result<Decisions, DecisionError> {
    // Sign-in is checked before the project lookup, so a signed-out caller gets the sign-in error
    // even for an unknown slug.
    auto who = signed_in_decider(c);
    if (!who) return std::move(who).error();
    auto project = project_of(c, slug);
    if (!project) return std::move(project).error();
    auto decisions = store::decisions(c, project.value(), gate);
    if (!decisions) return DecisionError(std::move(decisions).error());
    return std::move(decisions).value();
  });
}

Result<SettingsRecord, DecisionError> security_settings(storage::Database& db) {
  return db.read([](Connection& c) { return settings_record(c); });
}

Result<SettingsRecord, DecisionError> change_security_settings(storage::Database& db,
                                                               const SettingsMerge& merge) {
  return db.write([&](Connection& c) -> Result<SettingsRecord, DecisionError> {
    // The role check comes before the settings are read, so a caller who may not change them never
    // reaches merge.
    auto changer = settings_changer(c);
    if (!changer) return std::move(changer).error();
    auto current = store::settings(c);
    if (!current) return DecisionError(std::move(current).error());
    auto merged = merge(current.value());
    if (!merged) return std::move(merged).error();
    // The store gets both the old and the merged settings, along with the changer's user id and
    // e-mail.
    auto written = store::save_settings(c, current.value(), merged.value(),
                                        store::Changer{changer->member.user_id, changer->email});
    if (!written) return DecisionError(std::move(written).error());
    return settings_record(c);
  });
}

Result<std::filesystem::path, DecisionError> scan_folder(storage::Database& db,
                                                         const std::string& slug) {
  // Sign-in is checked in its own read before the project lookup, so a signed-out caller learns
  // nothing about whether the slug exists.
  auto who = db.read([](Connection& c) { return signed_in_decider(c); });
  if (!who) return std::move(who).error();
  auto project = projects::find(db, slug);
  if (!project) return DecisionError(std::move(project).error());
  if (!project.value()) return not_found("project not found");
  // The project's stored local_path is returned as it is.
  return std::filesystem::path(project.value()->local_path);
}

}  // namespace kestrova::gates
