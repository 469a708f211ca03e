/*
 * Turns a stored approval request into the JSON the inbox shows, with its phase, project, thread
 * and artifact paths packed as a JSON string in metadata_json.
 */
#include "api/approvals/approval_json.hpp"

#include "util/json.hpp"

namespace kestrova::api::approvals {

using nlohmann::json;

json to_json(const kestrova::approvals::ApprovalRequest& request, bool show_token) {
  // Stored by us; a hand-edited value reads as no paths.
  auto paths = json::parse(request.artifact_paths, nullptr, false);
  // Anything that is not an array, including text that fails to parse, becomes [].
  if (!paths.is_array()) paths = json::array();
  json metadata = {{"phase", request.facts.phase},
                   {"project_slug", or_null(request.project_slug)},
                   {"thread_id", request.thread_id},
                   {"artifact_paths", std::move(paths)}};
  // required_role is derived from the request's facts by the gates rules, not read as stored.
  // decided_by is null until a decider is set, and its display name falls back to "".
  json answer = {
      {"id", request.id},
      {"title", nullptr},
      {"description", request.summary},
      {"metadata_json", dump_json(metadata)},
      {"requester_display_name", request.requester_name},
      {"required_role", or_null(kestrova::gates::role_needed(request.facts))},
      {"created_at", request.created_at},
      {"status", request.status},
      {"decision_note", or_null(request.decision_note)},
      {"decided_at", or_null(request.decided_at)},
      {"decided_by", request.decided_by
                         ? json{{"user_id", *request.decided_by},
                                {"display_name", request.decided_by_name.value_or("")}}
                         : json(nullptr)},
  };
  // The token is added only when show_token is set; otherwise the key is absent, not null.
  if (show_token) answer["review_token"] = request.review_token;
  return answer;
}

}  // namespace kestrova::api::approvals
