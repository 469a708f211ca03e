/*
 * Registers the inbox endpoints under /api/auth/approvals: listing pending requests, reading one,
 * and approving, rejecting or dismissing one. The id in the path is checked before the store is
 * asked. Every refusal becomes a response through the gates' answer, tagged "approvals".
 */
#include "api/approvals/approvals_routes.hpp"

#include "api/approvals/approval_json.hpp"
#include "api/approvals/approval_rules.hpp"
#include "api/gates/gate_decision.hpp"
#include "approvals/approval_store.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"

namespace kestrova::api::approvals {

namespace {

using kestrova::approvals::Action;

Response answer(const Refusal& refusal) {
  return api::gates::answer(refusal, "approvals");
}

Result<std::string, Refusal> request_id(const RequestContext& request) {
  const auto id = request.path_param("id");
  if (!is_request_id(id)) return kestrova::gates::malformed("invalid approval request id");
  return std::string(id);
}

server::Reply decision(AppContext& app, const RequestContext& request, Action action) {
  auto id = request_id(request);
  if (!id) return answer(id.error());
  std::optional<std::string> note;
  // Dismiss reads no body, so a note sent with it is ignored; approve and reject parse theirs
  // through parse_note.
  if (action != Action::dismiss) {
    auto parsed = parse_note(request.body());
    if (!parsed) return answer(parsed.error());
    note = std::move(parsed).value();
  }
  auto decided = kestrova::approvals::decide(app.db, id.value(), action, note);
  if (!decided) return answer(decided.error());
  // The id has already passed is_request_id, so it goes into the log as it stands, followed by the
  // new status.
  logging::info("kestrova-backend approval request " + id.value() + " " + decided->status);
  return responses::ok(to_json(decided.value(), true));
}

}  // namespace

void register_approvals_routes(server::Router& router, AppContext& app) {
  router.get("/api/auth/approvals/pending", [&app](const RequestContext&) -> server::Reply {
    auto listed = kestrova::approvals::pending(app.db);
    if (!listed) return answer(listed.error());
    auto list = nlohmann::json::array();
    // Each listed request is shown with its review token.
    for (const auto& request : listed.value()) list.push_back(to_json(request, true));
    return responses::ok({{"approvals", std::move(list)}});
  });

  router.get("/api/auth/approvals/{id}", [&app](const RequestContext& request) -> server::Reply {
    auto id = request_id(request);
    if (!id) return answer(id.error());
    auto found = kestrova::approvals::find(app.db, id.value());
    if (!found) return answer(found.error());
    // The review token is shown only when found->may_decide is true.
    return responses::ok(to_json(found->request, found->may_decide));
  });

  router.post("/api/auth/approvals/{id}/approve",
              [&app](const RequestContext& request) -> server::Reply {
                return decision(app, request, Action::approve);
              });
  router.post("/api/auth/approvals/{id}/reject",
              [&app](const RequestContext& request) -> server::Reply {
                return decision(app, request, Action::reject);
              });
  // Dismiss is registered as PATCH, while approve and reject are POST.
  router.patch("/api/auth/approvals/{id}/dismiss",
               [&app](const RequestContext& request) -> server::Reply {
                 return decision(app, request, Action::dismiss);
               });
}

}  // namespace kestrova::api::approvals
