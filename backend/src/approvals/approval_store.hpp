#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "approvals/approval_request.hpp"
#include "gates/decision_error.hpp"
#include "kestrova/result.hpp"
#include "storage/database.hpp"

// The approval requests: raised by a conversation's approval interrupt, decided either in that
// conversation or in the approvals inbox. Statuses: "pending"; "approved", "rejected" (inbox) and
// "changes_requested" (conversation), which are final; "dismissed" (off the inbox, the
// conversation keeps waiting and may still decide it).
//
// The inbox never resumes a conversation: the conversation reads the request's status and
// resumes itself. Whoever decides first wins; a second decision in the inbox is refused.
namespace kestrova::approvals {

using gates::DecisionError;

// --- for the conversation, inside the transaction that saves its thread ---

// A new pending request for an approval interrupt (`phase`, `summary`, `artifact_paths`,
// `required_role`, `assignee_role`), raised by the signed-in user, with a fresh review token.
Status create(storage::Connection& connection, const std::string& id, const std::string& project,
              const std::string& thread_id, const nlohmann::json& interrupt,
              const std::string& now);

// A reset thread waits for nothing any more: its open requests leave the inbox as dismissed.
Status dismiss_thread(storage::Connection& connection, const std::string& project,
                      const std::string& thread_id, const std::string& now);

// --- for the endpoints: the signed-in user's view ---

// The pending requests the signed-in user may decide, newest first.
Result<std::vector<ApprovalRequest>, DecisionError> pending(storage::Database& db);

// One request, and whether the signed-in user may decide it (only they see its review token).
struct Seen {
  ApprovalRequest request;
  bool may_decide = false;
};
Result<Seen, DecisionError> find(storage::Database& db, const std::string& id);

enum class Action { approve, reject, dismiss };

// Decides a pending request as the signed-in user, through the decision service (an approval of
// a gated phase records the gate's decision too): refused when nobody is signed in, the request
// is unknown, it is not theirs to decide, or it is no longer pending or its security gate is
// blocked. Returns the updated request.
Result<ApprovalRequest, DecisionError> decide(storage::Database& db, const std::string& id,
                                              Action action,
                                              const std::optional<std::string>& note);

}  // namespace kestrova::approvals
