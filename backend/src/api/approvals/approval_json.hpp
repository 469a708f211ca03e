#pragma once

#include <nlohmann/json.hpp>

#include "approvals/approval_request.hpp"

namespace kestrova::api::approvals {

// A request as the inbox and the conversation read it. `show_token` only for those who may
// decide it: the review token goes into review links.
nlohmann::json to_json(const kestrova::approvals::ApprovalRequest& request, bool show_token);

}  // namespace kestrova::api::approvals
