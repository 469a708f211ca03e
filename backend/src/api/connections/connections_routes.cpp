/*
 * Exposes the secret store through HTTP: lists of stored names, the credential and integration
 * views built from those names, and storing or removing one secret. Each handler calls
 * app.secret_store directly. A failing store call is answered with 503 through unavailable.
 */
#include "api/connections/connections_routes.hpp"

#include "http/responses.hpp"
#include "integrations/integration_list.hpp"
#include "logging/log.hpp"
#include "secrets/credentials.hpp"
#include "secrets/secret_store.hpp"

namespace kestrova::api::connections {
namespace {

using nlohmann::json;

// Shared by POST and DELETE, so both refuse a bad name with the same 422 text.
constexpr const char* kNameRule = "name must be letters, digits and _ (at most 128 characters)";

// Used for any failure from the store, which is treated as the store not being reachable rather
// than as bad input.
Response unavailable() {
  return responses::error(http::status::service_unavailable, "secret store unavailable");
}

}  // namespace

void register_connections_routes(server::Router& router, AppContext& app) {
  router.get("/api/connections/credentials", [&app](const RequestContext&) -> server::Reply {
    // The credential view is derived from names alone. No value is read.
    auto names = app.secret_store->names();
    if (!names) return unavailable();
    auto list = secrets::credential_list(*names);
    // So that the settings never claim the OS keyring when the values are in the file.
    list["secret_store"] = app.secret_store->kind();
    return responses::ok(list);
  });

  router.get("/api/connections/integrations", [&app](const RequestContext&) -> server::Reply {
    auto names = app.secret_store->names();
    if (!names) return unavailable();
    return responses::ok(integrations::integration_list(*names));
  });

  router.get("/api/orchestrator/secrets", [&app](const RequestContext&) -> server::Reply {
    auto names = app.secret_store->names();
    if (!names) return unavailable();
    // The raw list of stored names.
    return responses::ok(*names);
  });

  router.post("/api/orchestrator/secrets", [&app](const RequestContext& request) -> server::Reply {
    auto body = responses::parse_json_body(request.request());
    if (!body) return std::move(body).error();
    if (!body->is_object()) {
      return responses::error(http::status::unprocessable_entity, "request body must be a JSON object");
    }
    // A missing or non-string name becomes empty and is then judged by valid_name like any other
    // name.
    const auto name = body->value("name", json()).is_string() ? (*body)["name"].get<std::string>() : "";
    if (!secrets::valid_name(name)) return responses::error(http::status::unprocessable_entity, kNameRule);
    const auto& value = body->value("value", json());
    if (!value.is_string() || value.get<std::string>().empty()) {
      return responses::error(http::status::unprocessable_entity, "value must be a non-empty string");
    }
    // The limit is in bytes of the UTF-8 string, not in characters.
    if (value.get<std::string>().size() > secrets::kMaxValueBytes) {
      return responses::error(http::status::unprocessable_entity, "value is too long");
    }
    // An existing name is given to put again, and put's result decides between success and 503.
    if (!app.secret_store->put(name, value.get<std::string>())) return unavailable();
    // The name only: the value never reaches a log.
    logging::info("kestrova-backend secret stored: " + name);
    return responses::ok({{"ok", true}, {"name", name}});
  });

  router.del("/api/orchestrator/secrets/{name}", [&app](const RequestContext& request) -> server::Reply {
    // The path segment is checked by the same name rule before the store is touched.
    const auto name = std::string(request.path_param("name"));
    if (!secrets::valid_name(name)) return responses::error(http::status::unprocessable_entity, kNameRule);
    if (!app.secret_store->remove(name)) return unavailable();
    logging::info("kestrova-backend secret removed: " + name);
    return responses::ok({{"ok", true}, {"name", name}});
  });
}

}  // namespace kestrova::api::connections
