/*
 * Keeps approval requests in approval_requests and reads them joined with users and preferences
 * for display names. create and dismiss_thread write rows for a conversation. pending, find and
 * decide each run inside one database read or write: they resolve the signed-in member first, then
 * filter or decide through the gates rules. read_row must follow kSelect's column order, and
 * request_json shapes a Row into the inbox JSON.
 */
#include "api/approvals/approval_store.hpp"

#include "gates/decision_service.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace kestrova::api::approvals {

namespace {

using nlohmann::json;
using storage::Connection;
using storage::Statement;
using kestrova::gates::Member;
using kestrova::gates::RequestFacts;

// The session's user, for the rows a conversation writes: the one who raised or decided it.
constexpr const char* kSessionUser = "(SELECT user_id FROM sessions WHERE ended_at IS NULL)";

// One request as kSelect reads it; facts holds the phase and the role columns the gates rules
// check.
struct Row {
  std::string id;
  std::optional<std::string> project_slug;
  std::string thread_id;
  RequestFacts facts;
  std::string summary;
  std::string artifact_paths;
  std::string requester_name;
  std::string review_token;
  std::string status;
  std::optional<std::string> decision_note;
  std::optional<std::string> decided_by;
  std::optional<std::string> decided_by_name;
  std::string created_at;
  std::optional<std::string> decided_at;
};

// Display names are read when the request is: a name changed since still shows as it is now.
constexpr const char* kSelect =
    "SELECT r.id, r.project_slug, r.thread_id, r.phase, r.summary, r.artifact_paths,"
    " r.required_role, r.assignee_role, r.requester_user_id,"
    " coalesce(nullif(rp.display_name_override, ''), ru.display_name, ''), r.review_token,"
    " r.status, r.decision_note, r.decided_by,"
    " coalesce(nullif(dp.display_name_override, ''), du.display_name), r.created_at, r.decided_at"
    " FROM approval_requests r"
    " LEFT JOIN users ru ON ru.id = r.requester_user_id"
    " LEFT JOIN account_preferences rp ON rp.user_id = r.requester_user_id"
    " LEFT JOIN users du ON du.id = r.decided_by"
    " LEFT JOIN account_preferences dp ON dp.user_id = r.decided_by ";

// The indexes follow kSelect, not field order: phase (3) goes into facts with required_role 6,
// assignee_role 7 and requester 8, while summary is 4 and the requester's name is 9. Changing the
// SELECT means changing these.
Row read_row(const Statement& s) {
  return Row{s.text(0),
             s.optional_text(1),
             s.text(2),
             RequestFacts{s.text(3), s.optional_text(6), s.optional_text(7), s.optional_text(8)},
             s.text(4),
             s.text(5),
             s.text(9),
             s.text(10),
             s.text(11),
             s.optional_text(12),
             s.optional_text(13),
             s.optional_text(14),
             s.text(15),
             s.optional_text(16)};
}

json or_null(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

// Dumping metadata with error_handler_t::replace substitutes invalid UTF-8 instead of throwing.
json request_json(const Row& row, bool show_token) {
  // Stored by us; a hand-edited value reads as no paths.
  auto paths = json::parse(row.artifact_paths, nullptr, false);
  if (!paths.is_array()) paths = json::array();
  json metadata = {{"phase", row.facts.phase},
                   {"project_slug", or_null(row.project_slug)},
                   {"thread_id", row.thread_id},
                   {"artifact_paths", std::move(paths)}};
  const auto role = kestrova::gates::role_needed(row.facts);
  json answer = {
      {"id", row.id},
      {"title", nullptr},
      {"description", row.summary},
      {"metadata_json", metadata.dump(-1, ' ', false, json::error_handler_t::replace)},
      {"requester_display_name", row.requester_name},
      {"required_role", or_null(role)},
      {"created_at", row.created_at},
      {"status", row.status},
      {"decision_note", or_null(row.decision_note)},
      {"decided_at", or_null(row.decided_at)},
      {"decided_by", row.decided_by ? json{{"user_id", *row.decided_by},
                                           {"display_name", row.decided_by_name.value_or("")}}
                                    : json(nullptr)},
  };
  if (show_token) answer["review_token"] = row.review_token;
  return answer;
}

Result<std::optional<Row>, Refusal> find_row(Connection& c, const std::string& id) {
  // kSelect ends with a space, so the WHERE clause is appended directly. A query failure becomes a
  // Refusal, and a missing row is an empty optional that callers answer for themselves.
  auto row = c.query_one(std::string(kSelect) + "WHERE r.id = ?1", read_row, id);
  if (!row) return Refusal(std::move(row).error());
  return std::move(row).value();
}

Result<Member, Refusal> signed_in_member(Connection& c) {
  auto decider = kestrova::gates::signed_in_decider(c);
  if (!decider) return std::move(decider).error();
  return decider->member;
}

// Any value outside the listed enumerators falls through to dismiss.
kestrova::gates::Verdict verdict_of(Action action) {
  switch (action) {
    case Action::approve:
      return kestrova::gates::Verdict::approve;
    case Action::reject:
      return kestrova::gates::Verdict::reject;
    case Action::dismiss:
      return kestrova::gates::Verdict::dismiss;
  }
  return kestrova::gates::Verdict::dismiss;
}

}  // namespace

// Interrupt fields that are missing or not strings become "" for phase and summary and NULL for
// the two roles, and a non-array artifact_paths is stored as []. The requester is the session's
// user through the kSessionUser subquery. Each row gets a new random::token(24) as its review
// token and starts as pending.
Status create(Connection& c, const std::string& id, const std::string& project,
              const std::string& thread_id, const json& interrupt, const std::string& now) {
  auto text = [&interrupt](const char* field) -> std::optional<std::string> {
    const auto it = interrupt.find(field);
    if (it == interrupt.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto paths = interrupt.value("artifact_paths", json::array());
  if (!paths.is_array()) paths = json::array();
  // An empty project is stored as a NULL slug.
  const std::optional<std::string> slug = project.empty() ? std::nullopt : std::optional(project);
  return c.run(
      std::string("INSERT INTO approval_requests (id, project_slug, thread_id, phase, summary, "
                  "artifact_paths, required_role, assignee_role, requester_user_id, review_token, "
                  "status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ") +
          kSessionUser + ", ?9, 'pending', ?10)",
      id, slug, thread_id, text("phase").value_or(""), text("summary").value_or(""),
      paths.dump(-1, ' ', false, json::error_handler_t::replace), text("required_role"),
      text("assignee_role"), random::token(24), now);
}

Status dismiss_thread(Connection& c, const std::string& project, const std::string& thread_id,
                      const std::string& now) {
  // coalesce lets project "" match rows with a NULL slug. Only pending rows change, so requests
  // already decided keep their status and decided_at.
  return c.run(
      "UPDATE approval_requests SET status = 'dismissed', decided_at = ?3 "
      "WHERE coalesce(project_slug, '') = ?1 AND thread_id = ?2 AND status = 'pending'",
      project, thread_id, now);
}

Result<json, Refusal> pending(storage::Database& db) {
  return db.read([](Connection& c) -> Result<json, Refusal> {
    // Nobody signed in gets the refusal before anything is listed.
    auto member = signed_in_member(c);
    if (!member) return std::move(member).error();
    auto query = c.prepare(std::string(kSelect) +
                           "WHERE r.status = 'pending' ORDER BY r.created_at DESC, r.rowid DESC");
    if (!query) return Refusal(std::move(query).error());
    auto list = json::array();
    auto listed = query->each_row([&](const Statement& s) {
      const auto row = read_row(s);
      // Only requests the member may decide (why_not gives nothing) are listed, each with its
      // review token.
      if (!kestrova::gates::why_not(row.facts, member.value())) list.push_back(request_json(row, true));
    });
    if (!listed) return Refusal(std::move(listed).error());
    return json{{"approvals", std::move(list)}};
  });
}

Result<json, Refusal> find(storage::Database& db, const std::string& id) {
  return db.read([&id](Connection& c) -> Result<json, Refusal> {
    auto member = signed_in_member(c);
    if (!member) return std::move(member).error();
    auto row = find_row(c, id);
    if (!row) return std::move(row).error();
    if (!row.value()) return kestrova::gates::not_found("approval request not found");
    const auto& found = *row.value();
    // The token is shown only when why_not finds no reason against this member.
    return request_json(found, !kestrova::gates::why_not(found.facts, member.value()));
  });
}

Result<json, Refusal> decide(storage::Database& db, const std::string& id, Action action,
                             const std::optional<std::string>& note) {
  return db.write([&](Connection& c) -> Result<json, Refusal> {
    auto row = find_row(c, id);
    if (!row) return std::move(row).error();
    if (!row.value()) {
      // Nobody signed in hears that first, not whether the id exists.
      auto member = signed_in_member(c);
      if (!member) return std::move(member).error();
      return kestrova::gates::not_found("approval request not found");
    }
    kestrova::gates::Ask ask;
    ask.road = kestrova::gates::Road::inbox;
    ask.project = row.value()->project_slug;
    ask.gate = row.value()->facts.phase;
    ask.approval_id = id;
    ask.verdict = verdict_of(action);
    ask.notes = note;
    // gates::decide checks the decider and records the verdict. The row is then read again in the
    // same write, so the answer shows the new status, note and decider.
    auto decided = kestrova::gates::decide(c, ask);
    if (!decided) return std::move(decided).error();
    auto after = find_row(c, id);
    if (!after) return std::move(after).error();
    return request_json(*after.value(), true);
  });
}

}  // namespace kestrova::api::approvals
