#include "api/account/preferences_routes.hpp"

#include "api/account/preferences.hpp"
#include "api/auth/session_store.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"

namespace kestrova::api {

namespace {

server::Reply storage_failed(const Error& error) {
  logging::info("kestrova-backend preferences failed: " + logging::sanitize(error.message));
  return responses::error(http::status::internal_server_error, "Internal Server Error");
}

Response not_signed_in() {
  return responses::error(http::status::unauthorized, "not signed in");
}

}  // namespace

void register_preferences_routes(server::Router& router, AppContext& app) {
  router.get("/api/account/preferences", [&app](const RequestContext&) -> server::Reply {
    auto preferences = app.db.read(
        [](storage::Connection& connection) -> Result<std::optional<account::Preferences>> {
          auto user = auth::signed_in_user(connection);
          if (!user) return std::move(user).error();
          if (!user.value()) return std::optional<account::Preferences>();
          auto loaded = account::load(connection, *user.value());
          if (!loaded) return std::move(loaded).error();
          return std::optional(std::move(loaded).value());
        });
    if (!preferences) return storage_failed(preferences.error());
    if (!preferences.value()) return not_signed_in();
    return responses::ok(preferences.value()->to_json());
  });

  router.put("/api/account/preferences", [&app](const RequestContext& request) -> server::Reply {
    // Validate the whole body first: a refused change writes nothing.
    auto change = account::parse_change(request.body());
    if (!change) return std::move(change).error();
    auto preferences = account::apply(app.db, change.value(), SystemClock::now());
    if (!preferences) return storage_failed(preferences.error());
    if (!preferences.value()) return not_signed_in();
    return responses::ok(preferences.value()->to_json());
  });
}

}  // namespace kestrova::api
