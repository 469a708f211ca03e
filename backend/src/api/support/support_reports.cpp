#include "api/support/support_reports.hpp"

#include <unistd.h>

#include "util/clock.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/random.hpp"

namespace kestrova::api::support {

namespace fs = std::filesystem;

nlohmann::json journal_excerpt(const journal::Journal& journal, std::size_t count) {
  auto entries = nlohmann::json::array();
  for (auto& entry : journal.tail(count)) {
    entries.push_back({{"at", entry.at}, {"text", journal.redactor().redact(entry.text)}});
  }
  return entries;
}

Result<FiledReport> file_report(storage::Database& db, const fs::path& data_dir,
                                const std::string& app_version, NewReport report) {
  const auto dir = data_dir / "support";
  if (auto status = files::ensure_private_dir(dir); !status) return std::move(status).error();

  // "KST-" and ten base32 characters: 50 random bits, read aloud without ambiguity.
  const auto ticket_id = "KST-" + random::readable_code(10);
  const auto created_at = now_iso8601();
  auto content = nlohmann::json{{"ticket_id", ticket_id},
                                {"kind", report.kind},
                                {"created_at", created_at},
                                {"app_version", app_version},
                                {"line_count", report.line_count}};
  content.update(report.fields);
  const auto text = dump_json(content, 2) + "\n";
  const auto file_name = report.kind + "-" + ticket_id + ".json";
  const auto path = dir / file_name;

  // The row first: a ticket id that is somehow taken fails here, before any file is touched.
  // The file is written inside the transaction, so that a failed write leaves no row.
  bool file_written = false;
  auto recorded = db.write([&](storage::Connection& connection) -> Status {
    auto insert = connection.run(
        "INSERT INTO support_tickets (ticket_id, kind, created_at, message, include_diagnostics,"
        " contact_email, line_count, file, bytes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        ticket_id, report.kind, created_at, report.message, report.include_diagnostics,
        report.contact_email, static_cast<std::int64_t>(report.line_count), "support/" + file_name,
        static_cast<std::int64_t>(text.size()));
    if (!insert) return insert;
    if (auto status = files::write_file_atomically(path, text); !status) return status;
    file_written = true;
    return Done{};
  });
  if (!recorded) {
    if (file_written) ::unlink(path.c_str());  // the commit failed after the write
    return std::move(recorded).error();
  }
  return FiledReport{ticket_id, path, text.size()};
}

}  // namespace kestrova::api::support
