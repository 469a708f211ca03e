#include "api/routes.hpp"

#include "api/health_routes.hpp"

namespace kestrova::api {

void register_all_routes(server::Router& router, AppContext& app) {
  register_health_routes(router, app);
}

}  // namespace kestrova::api
