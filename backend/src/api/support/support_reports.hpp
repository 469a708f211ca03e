#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "journal/journal.hpp"
#include "kestrova/result.hpp"
#include "storage/database.hpp"

// Support reports (diagnostics bundles and feedback). No support service can be reached from
// this machine, so each report is delivered to a file in <data dir>/support/, indexed in the
// support_tickets table; the user or an operator forwards the file.
namespace kestrova::api::support {

// The last `count` journal entries as [{"at", "text"}], redacted once more: the journal
// redacts on write, and this catches secrets whose form the redactor learned since.
nlohmann::json journal_excerpt(const journal::Journal& journal, std::size_t count);

struct NewReport {
  std::string kind;                    // "diagnostics" or "feedback"
  nlohmann::json fields;               // the report's own fields, already redacted
  std::optional<std::string> message;  // for the index: the note or the feedback, redacted
  bool include_diagnostics = false;
  std::optional<std::string> contact_email;
  std::size_t line_count = 0;  // journal entries in the report
};

struct FiledReport {
  std::string ticket_id;
  std::filesystem::path file;  // absolute
  std::size_t bytes = 0;
};

// Writes the report's file and its index row together: a failure leaves neither.
Result<FiledReport> file_report(storage::Database& db, const std::filesystem::path& data_dir,
                                const std::string& app_version, NewReport report);

}  // namespace kestrova::api::support
