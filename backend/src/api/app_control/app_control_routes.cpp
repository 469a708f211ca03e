#include "api/app_control/app_control_routes.hpp"

#include "api/app_control/app_control.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"

namespace kestrova::api::app_control {

void register_app_control_routes(server::Router& router, AppContext& app) {
  router.get("/api/app/control", [&app](const RequestContext&) {
    // Read on every request: the UI asks once per page load, and an operator's edit then takes
    // effect without a restart.
    auto record = app_control::load(app.config.data_dir);
    if (!record) {
      // A broken control file must not lock the user out: serve the defaults and say why.
      logging::info("kestrova-backend app control ignored: " +
                    logging::sanitize(record.error().message));
      return responses::ok(app_control::defaults());
    }
    return responses::ok(record.value());
  });
}

}  // namespace kestrova::api::app_control
