/*
 * Turns one row of the approval-request query into an ApprovalRequest. Callers append their own
 * WHERE clause to kSelectRequest and pass read_request as the row reader, so the query's column
 * positions and the indexes read here must change together.
 */
#include "approvals/approval_request.hpp"

namespace kestrova::approvals {

// Display names are read when the request is: a name changed since still shows as it is now.
const char* const kSelectRequest =
    "SELECT r.id, r.project_slug, r.thread_id, r.phase, r.summary, r.artifact_paths,"
    " r.required_role, r.assignee_role, r.requester_user_id,"
    " coalesce(nullif(rp.display_name_override, ''), ru.display_name, ''), r.review_token,"
    " r.status, r.decision_note, r.decided_by,"
    " coalesce(nullif(dp.display_name_override, ''), du.display_name), r.created_at, r.decided_at,"
    " r.rowid"
    " FROM approval_requests r"
    " LEFT JOIN users ru ON ru.id = r.requester_user_id"
    " LEFT JOIN account_preferences rp ON rp.user_id = r.requester_user_id"
    " LEFT JOIN users du ON du.id = r.decided_by"
    " LEFT JOIN account_preferences dp ON dp.user_id = r.decided_by ";

ApprovalRequest read_request(const storage::Statement& s) {
  // Columns are read out of query order: the facts gather the phase (3) with the required role,
  // assignee role and requester id (6 to 8). The requester name (9) is plain text because the
  // query falls back to '', while the decider name (14) has no such fallback and stays optional.
  return ApprovalRequest{
      s.text(0),
      s.optional_text(1),
      s.text(2),
      gates::RequestFacts{s.text(3), s.optional_text(6), s.optional_text(7), s.optional_text(8)},
      s.text(4),
      s.text(5),
      s.text(9),
      s.text(10),
      s.text(11),
      s.optional_text(12),
      s.optional_text(13),
      s.optional_text(14),
      s.text(15),
      s.optional_text(16),
      s.integer(17)};
}

}  // namespace kestrova::approvals
