#include "security/gate_store.hpp"

#include "util/clock.hpp"

namespace kestrova::security::gate_store {

using nlohmann::json;
using storage::Connection;

namespace {

json parse_or_null(const std::string& text) {
  auto value = json::parse(text, nullptr, false);
  return value.is_discarded() ? json(nullptr) : value;
}

RecordedDecision read_decision(const storage::Statement& row) {
  return RecordedDecision{row.integer(0),
                          row.text(1),
                          row.text(2),
                          row.text(3),
                          row.text(4),
                          row.text(5),
                          row.optional_text(6),
                          row.is_null(7) ? std::nullopt : std::optional(row.integer(7)),
                          row.text(8),
                          row.optional_text(9)};
}

constexpr const char* kDecisionColumns =
    "SELECT id, gate, decision, role, user_id, user_email, notes, scan_id, decided_at, "
    "approval_id FROM gate_decisions ";

}  // namespace

json to_json(const GateSettings& settings) {
  return {{"enabled", settings.enabled},
          {"severity", settings.severity},
          {"code_scan", settings.code_scan}};
}

Result<GateSettings> settings(Connection& c) {
  auto stored =
      c.query_one("SELECT enabled, severity, code_scan FROM security_gate_settings WHERE id = 1",
                  [](const storage::Statement& row) {
                    GateSettings settings;
                    settings.enabled = row.integer(0) != 0;
                    settings.severity = row.text(1);
                    settings.code_scan = row.integer(2) != 0;
                    return settings;
                  });
  if (!stored) return std::move(stored).error();
  return std::move(stored).value().value_or(GateSettings{});
}

Result<GateSettings> settings(storage::Database& db) {
  return db.read([](Connection& c) { return settings(c); });
}

Status save_settings(Connection& c, const GateSettings& before, const GateSettings& after,
                     const Changer& changer) {
  const auto now = now_iso8601();
  auto saved = c.run(
      "INSERT INTO security_gate_settings (id, enabled, severity, code_scan, updated_at)"
      " VALUES (1, ?1, ?2, ?3, ?4) ON CONFLICT (id) DO UPDATE SET enabled = excluded.enabled,"
      " severity = excluded.severity, code_scan = excluded.code_scan,"
      " updated_at = excluded.updated_at",
      after.enabled, after.severity, after.code_scan, now);
  if (!saved) return saved;
  const auto was = to_json(before);
  const auto is = to_json(after);
  if (was == is) return Done{};
  return c.run(
      "INSERT INTO security_gate_changes (user_id, user_email, before, after, changed_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5)",
      changer.user_id, changer.email, was.dump(), is.dump(), now);
}

Result<std::optional<SettingsChange>> last_change(Connection& c) {
  return c.query_one(
      "SELECT user_id, user_email, changed_at FROM security_gate_changes ORDER BY id DESC LIMIT 1",
      [](const storage::Statement& row) {
        return SettingsChange{Changer{row.text(0), row.text(1)}, row.text(2)};
      });
}

Result<json> changes(Connection& c) {
  auto query = c.prepare(
      "SELECT id, user_id, user_email, before, after, changed_at FROM security_gate_changes"
      " ORDER BY id DESC");
  if (!query) return std::move(query).error();
  json list = json::array();
  auto read = query->each_row([&](storage::Statement& row) {
    list.push_back({{"id", row.integer(0)},
                    {"user_id", row.text(1)},
                    {"user_email", row.text(2)},
                    {"before", parse_or_null(row.text(3))},
                    {"after", parse_or_null(row.text(4))},
                    {"changed_at", row.text(5)}});
  });
  if (!read) return std::move(read).error();
  return list;
}

Result<std::optional<std::int64_t>> project_id(Connection& c, const std::string& slug) {
  return c.query_one(
      "SELECT id FROM projects WHERE slug = ?1",
      [](const storage::Statement& row) { return row.integer(0); }, slug);
}

Result<bool> save_scan(storage::Database& db, const std::string& slug, const json& verdict) {
  return db.write([&](Connection& c) -> Result<bool> {
    auto id = project_id(c, slug);
    if (!id) return std::move(id).error();
    if (!id.value()) return false;
    auto insert = c.run(
        "INSERT INTO security_scans (project_id, verdict, blocked, scanned_at)"
        " VALUES (?1, ?2, ?3, ?4)",
        *id.value(), verdict.dump(), verdict.value("blocked", false), now_iso8601());
    if (!insert) return std::move(insert).error();
    return true;
  });
}

Result<std::optional<StoredScan>> latest_scan(Connection& c, std::int64_t project) {
  return c.query_one(
      "SELECT id, verdict, scanned_at FROM security_scans WHERE project_id = ?1"
      " ORDER BY id DESC LIMIT 1",
      [](const storage::Statement& row) {
        auto verdict = json::parse(row.text(1), nullptr, false);
        if (verdict.is_discarded()) verdict = json::object();
        return StoredScan{row.integer(0), verdict, row.text(2)};
      },
      project);
}

Result<Recorded> record(Connection& c, std::int64_t project, const Decision& decision) {
  auto scan = latest_scan(c, project);
  if (!scan) return std::move(scan).error();
  std::optional<std::int64_t> scan_id;
  if (scan.value() && decision.gate == "security") scan_id = scan.value()->id;
  const auto now = now_iso8601();
  auto insert = c.run(
      "INSERT INTO gate_decisions (project_id, gate, decision, role, user_id, user_email, notes,"
      " scan_id, decided_at, approval_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      project, decision.gate, decision.decision, decision.role, decision.user_id,
      decision.user_email, decision.notes, scan_id, now, decision.approval_id);
  if (!insert) return std::move(insert).error();
  const auto id = c.last_insert_rowid();
  if (decision.decision == "override" && scan_id) {
    auto mark = c.run("UPDATE security_scans SET verdict = ?1, blocked = 0 WHERE id = ?2",
                      overridden(scan.value()->verdict).dump(), *scan_id);
    if (!mark) return std::move(mark).error();
  }
  return Recorded{id, now};
}

Result<std::vector<RecordedDecision>> decisions(Connection& c, std::int64_t project,
                                                const std::string& gate) {
  return c.query_all(std::string(kDecisionColumns) +
                         "WHERE project_id = ?1 AND gate = ?2 ORDER BY id DESC",
                     read_decision, project, gate);
}

Result<std::optional<RecordedDecision>> decision_for(Connection& c,
                                                     const std::string& approval_id) {
  return c.query_one(
      std::string(kDecisionColumns) + "WHERE approval_id = ?1 ORDER BY id DESC LIMIT 1",
      read_decision, approval_id);
}

}  // namespace kestrova::security::gate_store
