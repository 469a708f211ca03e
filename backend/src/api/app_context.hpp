#pragma once

#include "config/config.hpp"

namespace kestrova::api {

// What endpoint families need from the rest of the backend. Owned by main and alive for as
// long as the server runs, so handlers may capture references to it. Later families add their
// services here (the database, the agent runtime, ...).
struct AppContext {
  const config::Config& config;
};

}  // namespace kestrova::api
