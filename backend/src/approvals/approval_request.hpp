#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gates/decision_rules.hpp"
#include "storage/sqlite.hpp"

// One approval request as it is stored: the one row reader for the store and the decision
// service.
namespace kestrova::approvals {

struct ApprovalRequest {
  std::string id;
  std::optional<std::string> project_slug;  // none for a thread without a project
  std::string thread_id;
  gates::RequestFacts facts;
  std::string summary;
  std::string artifact_paths;  // a JSON array, as stored
  std::string requester_name;  // as the requester's name reads now; empty without one
  std::string review_token;
  std::string status;
  std::optional<std::string> decision_note;
  std::optional<std::string> decided_by;
  std::optional<std::string> decided_by_name;  // as the decider's name reads now
  std::string created_at;
  std::optional<std::string> decided_at;
  std::int64_t rowid = 0;  // the order requests were raised in
};

// The query that `read_request` reads, up to its WHERE clause: the request is `r`.
extern const char* const kSelectRequest;

ApprovalRequest read_request(const storage::Statement& row);

}  // namespace kestrova::approvals
