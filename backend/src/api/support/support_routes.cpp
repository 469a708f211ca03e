/*
 * Installs the two support endpoints, and both follow the same path. Each one parses and checks
 * the body, redacts the free text with the journal's redactor, optionally takes a journal excerpt,
 * builds a NewReport and hands it to file_report, which writes the file and its index row. The
 * reply gives the ticket id, the file's path and size, and the number of journal entries included.
 * A filing failure is logged and answered with a 500.
 */
#include "api/support/support_routes.hpp"

#include "api/support/support_reports.hpp"
#include "api/support/support_request.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"
#include "util/json.hpp"

namespace kestrova::api::support {

namespace {

// Only the sanitized error message reaches the log; the client gets a generic text that names the
// report kind but not the underlying error.
server::Reply filing_failed(std::string_view kind, const Error& error) {
  logging::info("kestrova-backend " + std::string(kind) +
                " report failed: " + logging::sanitize(error.message));
  return responses::error(http::status::internal_server_error,
                          "could not save the " + std::string(kind) + " report");
}

}  // namespace

void register_support_routes(server::Router& router, AppContext& app) {
  router.post("/api/diagnostics/send", [&app](const RequestContext& request) -> server::Reply {
    auto parsed = support::parse_diagnostics_request(request.body());
    if (!parsed) return std::move(parsed).error();
    const auto& redactor = app.journal.redactor();
    // The note is redacted once here, and that same redacted text goes into both the file's fields
    // and the index row's message.
    const auto note = parsed->note ? std::optional(redactor.redact(*parsed->note)) : std::nullopt;
    auto entries = support::journal_excerpt(app.journal, parsed->tail_lines);
    // Counts the entries actually returned, and that count, not the requested tail_lines, is what
    // the index row and the reply record.
    const auto line_count = entries.size();

    // The fields are given by position in NewReport's order: kind, fields, message,
    // include_diagnostics (false), contact_email (none), line_count.
    support::NewReport report{
        "diagnostics", {{"note", or_null(note)}, {"entries", std::move(entries)}},
        note,          false,
        std::nullopt,  line_count};
    auto filed = support::file_report(app.db, app.config.data_dir, app.config.app_version,
                                      std::move(report));
    if (!filed) return filing_failed("diagnostics", filed.error());
    logging::info("kestrova-backend diagnostics " + filed->ticket_id + " filed with " +
                  std::to_string(line_count) + " entries");
    return responses::ok({{"ticket_id", filed->ticket_id},
                          {"delivered", filed->file.string()},
                          {"bytes", filed->bytes},
                          {"line_count", line_count}});
  });

  router.post("/api/feedback", [&app](const RequestContext& request) -> server::Reply {
    auto parsed = support::parse_feedback_request(request.body());
    if (!parsed) return std::move(parsed).error();
    const auto& redactor = app.journal.redactor();
    const auto message = redactor.redact(parsed->message);
    // With include_diagnostics, feedback always takes the largest excerpt, kMaxTailLines entries;
    // the caller cannot ask for fewer. Without it, entries is an empty array and line_count is 0.
    auto entries = parsed->include_diagnostics
                       ? support::journal_excerpt(app.journal, support::kMaxTailLines)
                       : nlohmann::json::array();
    const auto line_count = entries.size();

    // The redacted message, contact_email and include_diagnostics each appear twice: inside the
    // file's fields and again as the index row's own columns.
    support::NewReport report{"feedback",
                              {{"message", message},
                               {"contact_email", or_null(parsed->contact_email)},
                               {"include_diagnostics", parsed->include_diagnostics},
                               {"screenshot_b64", or_null(parsed->screenshot_b64)},
                               {"entries", std::move(entries)}},
                              message,
                              parsed->include_diagnostics,
                              parsed->contact_email,
                              line_count};
    auto filed = support::file_report(app.db, app.config.data_dir, app.config.app_version,
                                      std::move(report));
    if (!filed) return filing_failed("feedback", filed.error());
    logging::info("kestrova-backend feedback " + filed->ticket_id + " filed");
    // The reply echoes include_diagnostics, so the client can tell whether journal entries were
    // attached.
    return responses::ok({{"ticket_id", filed->ticket_id},
                          {"delivered", filed->file.string()},
                          {"bytes", filed->bytes},
                          {"line_count", line_count},
                          {"include_diagnostics", parsed->include_diagnostics}});
  });
}

}  // namespace kestrova::api::support
