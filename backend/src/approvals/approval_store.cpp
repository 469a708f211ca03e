/*
 * Raises, lists, reads and decides approval requests. create and dismiss_thread work on a
 * connection the caller already holds, while pending, find and decide each open their own read or
 * write on the database. Whether the signed-in member may decide a request is judged by
 * gates::why_not against the member loaded from the open session. decide hands the decision itself
 * to gates::decide on the inbox road, then rereads the row so the caller gets its new status.
 */
#include "approvals/approval_store.hpp"

#include "gates/decision_service.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace kestrova::approvals {

namespace {

using nlohmann::json;
using storage::Connection;
using gates::Member;

// The session's user, for the rows a conversation writes: the one who raised or decided it.
constexpr const char* kSessionUser = "(SELECT user_id FROM sessions WHERE ended_at IS NULL)";

Result<std::optional<ApprovalRequest>, DecisionError> find_row(Connection& c,
                                                              const std::string& id) {
  // An unknown id is not an error: the result holds nullopt, and only a database failure becomes a
  // storage DecisionError.
  auto row = c.query_one(std::string(kSelectRequest) + "WHERE r.id = ?1", read_request, id);
  if (!row) return DecisionError(std::move(row).error());
  return std::move(row).value();
}

Result<Member, DecisionError> signed_in_member(Connection& c) {
  auto decider = gates::signed_in_decider(c);
  if (!decider) return std::move(decider).error();
  return decider->member;
}

// Maps an inbox action to its verdict; the return after the switch only serves a value outside the
// enum, and falls back to dismiss.
gates::Verdict verdict_of(Action action) {
  switch (action) {
    case Action::approve:
      return gates::Verdict::approve;
    case Action::reject:
      return gates::Verdict::reject;
    case Action::dismiss:
      return gates::Verdict::dismiss;
  }
  return gates::Verdict::dismiss;
}

}  // namespace

Status create(Connection& c, const std::string& id, const std::string& project,
              const std::string& thread_id, const json& interrupt, const std::string& now) {
  // A missing field, or one that is not a JSON string, gives nullopt, so the role columns are
  // stored as NULL rather than failing the insert.
  auto text = [&interrupt](const char* field) -> std::optional<std::string> {
    const auto it = interrupt.find(field);
    if (it == interrupt.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // artifact_paths is kept only when it is an array, otherwise [] is stored; the replace handler
  // substitutes invalid UTF-8 in the dump instead of throwing.
  auto paths = interrupt.value("artifact_paths", json::array());
  if (!paths.is_array()) paths = json::array();
  // An empty project is stored as a NULL slug, which dismiss_thread and the decision service's
  // lookups match back to '' through coalesce.
  const std::optional<std::string> slug = project.empty() ? std::nullopt : std::optional(project);
  // The requester is taken from the open session inside the insert itself; with no open session
  // the subquery yields NULL. Each request starts pending with a fresh random::token(24) as its
  // review token.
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
  // Only pending rows change, so final decisions stay as they are; project '' also matches
  // requests stored with a NULL slug.
  return c.run(
      "UPDATE approval_requests SET status = 'dismissed', decided_at = ?3 "
      "WHERE coalesce(project_slug, '') = ?1 AND thread_id = ?2 AND status = 'pending'",
      project, thread_id, now);
}

Result<std::vector<ApprovalRequest>, DecisionError> pending(storage::Database& db) {
  return db.read([](Connection& c) -> Result<std::vector<ApprovalRequest>, DecisionError> {
    // With nobody signed in, the call is refused before anything is listed. The rows are then
    // filtered in memory with why_not, keeping only those this member may decide.
    auto member = signed_in_member(c);
    if (!member) return std::move(member).error();
    // Newest first; rowid breaks ties between requests whose created_at text is equal.
    auto listed = c.query_all(std::string(kSelectRequest) +
                                  "WHERE r.status = 'pending' ORDER BY r.created_at DESC,"
                                  " r.rowid DESC",
                              read_request);
    if (!listed) return DecisionError(std::move(listed).error());
    std::erase_if(listed.value(), [&](const ApprovalRequest& request) {
      return gates::why_not(request.facts, member.value()).has_value();
    });
    return std::move(listed).value();
  });
}

Result<Seen, DecisionError> find(storage::Database& db, const std::string& id) {
  return db.read([&id](Connection& c) -> Result<Seen, DecisionError> {
    auto member = signed_in_member(c);
    // Sign-in is checked before the lookup, so someone not signed in learns nothing about which
    // ids exist.
    if (!member) return std::move(member).error();
    auto row = find_row(c, id);
    if (!row) return std::move(row).error();
    if (!row.value()) return gates::not_found("approval request not found");
    // Uses the same why_not as pending, but a found row may be in any status, so may_decide can be
    // true for a request the decision service would still refuse as no longer open.
    const bool may_decide = !gates::why_not(row.value()->facts, member.value());
    return Seen{std::move(*row.value()), may_decide};
  });
}

Result<ApprovalRequest, DecisionError> decide(storage::Database& db, const std::string& id,
                                              Action action,
                                              const std::optional<std::string>& note) {
  return db.write([&](Connection& c) -> Result<ApprovalRequest, DecisionError> {
    auto row = find_row(c, id);
    if (!row) return std::move(row).error();
    if (!row.value()) {
      // Nobody signed in hears that first, not whether the id exists.
      auto member = signed_in_member(c);
      if (!member) return std::move(member).error();
      return gates::not_found("approval request not found");
    }
    // On the inbox road gates::decide accepts only a still-pending row. Project and gate come from
    // this same row, so its project-and-phase check matches.
    gates::Ask ask;
    ask.road = gates::Road::inbox;
    ask.project = row.value()->project_slug;
    ask.gate = row.value()->facts.phase;
    ask.approval_id = id;
    ask.verdict = verdict_of(action);
    ask.notes = note;
    auto decided = gates::decide(c, ask);
    if (!decided) return std::move(decided).error();
    // Read again inside the same write, so the returned request carries the new status, decider
    // and decision time.
    auto after = find_row(c, id);
    if (!after) return std::move(after).error();
    return std::move(*after.value());
  });
}

}  // namespace kestrova::approvals
