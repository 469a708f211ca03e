#include "api/account/preferences_routes.hpp"

#include "api/account/preferences_request.hpp"
#include "http/responses.hpp"
#include "identity/preferences.hpp"
#include "logging/log.hpp"

namespace kestrova::api::account {

namespace {

Response refusal(const identity::AuthError& error) {
  if (error.failure == identity::Failure::not_signed_in) {
    return responses::error(http::status::unauthorized, "not signed in");
  }
  logging::info("kestrova-backend preferences failed: " + logging::sanitize(error.message));
  return responses::error(http::status::internal_server_error, "Internal Server Error");
}

}  // namespace

void register_preferences_routes(server::Router& router, AppContext& app) {
  router.get("/api/account/preferences", [&app](const RequestContext&) -> server::Reply {
    auto preferences = identity::load_signed_in(app.db);
    if (!preferences) return refusal(preferences.error());
    return responses::ok(account::to_json(preferences.value()));
  });

  router.put("/api/account/preferences", [&app](const RequestContext& request) -> server::Reply {
    // Validate the whole body first: a refused change writes nothing.
    auto change = account::parse_change(request.body());
    if (!change) return std::move(change).error();
    auto preferences = identity::apply(app.db, change.value(), SystemClock::now());
    if (!preferences) return refusal(preferences.error());
    return responses::ok(account::to_json(preferences.value()));
  });
}

}  // namespace kestrova::api::account
