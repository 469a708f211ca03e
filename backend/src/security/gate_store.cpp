#include "security/gate_store.hpp"

#include "util/clock.hpp"

namespace kestrova::security::gate_store {

using nlohmann::json;
using storage::Connection;

Result<GateSettings> settings(storage::Database& db) {
  return db.read([](Connection& c) -> Result<GateSettings> {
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
  });
}

Result<GateSettings> save_settings(storage::Database& db, const GateSettings& settings) {
  auto saved = db.write([&](Connection& c) -> Status {
    return c.run(
        "INSERT INTO security_gate_settings (id, enabled, severity, code_scan, updated_at)"
        " VALUES (1, ?1, ?2, ?3, ?4) ON CONFLICT (id) DO UPDATE SET enabled = excluded.enabled,"
        " severity = excluded.severity, code_scan = excluded.code_scan,"
        " updated_at = excluded.updated_at",
        settings.enabled, settings.severity, settings.code_scan, now_iso8601());
  });
  if (!saved) return std::move(saved).error();
  return settings;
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
      "INSERT INTO gate_decisions (project_id, gate, decision, role, user_id, "
      "user_email, notes,"
      " scan_id, decided_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      project, decision.gate, decision.decision, decision.role, decision.user_id,
      decision.user_email, decision.notes, scan_id, now);
  if (!insert) return std::move(insert).error();
  const auto id = c.last_insert_rowid();
  if (decision.decision == "override" && scan_id) {
    auto mark = c.run("UPDATE security_scans SET verdict = ?1, blocked = 0 WHERE id = ?2",
                      overridden(scan.value()->verdict).dump(), *scan_id);
    if (!mark) return std::move(mark).error();
  }
  return Recorded{id, now};
}

Result<json> decisions(Connection& c, std::int64_t project, const std::string& gate) {
  auto query = c.prepare(
      "SELECT id, decision, role, user_id, user_email, notes, scan_id, decided_at"
      " FROM gate_decisions WHERE project_id = ?1 AND gate = ?2 ORDER BY id DESC",
      project, gate);
  if (!query) return std::move(query).error();
  json list = json::array();
  auto read = query->each_row([&](storage::Statement& row) {
    list.push_back({{"id", row.integer(0)},
                    {"gate", gate},
                    {"decision", row.text(1)},
                    {"role", row.text(2)},
                    {"user_id", row.text(3)},
                    {"user_email", row.text(4)},
                    {"notes", row.is_null(5) ? json(nullptr) : json(row.text(5))},
                    {"scan_id", row.is_null(6) ? json(nullptr) : json(row.integer(6))},
                    {"decided_at", row.text(7)}});
  });
  if (!read) return std::move(read).error();
  return list;
}

}  // namespace kestrova::security::gate_store
