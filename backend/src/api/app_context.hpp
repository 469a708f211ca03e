#pragma once

#include "config/config.hpp"
#include "journal/journal.hpp"
#include "storage/database.hpp"

namespace kestrova::api {

// What endpoint families need from the rest of the backend. Owned by main and alive for as
// long as the server runs, so handlers may capture references to it. Later families add their
// services here (the agent runtime, ...).
struct AppContext {
  const config::Config& config;
  storage::Database& db;  // add tables through storage/schema.cpp
  journal::Journal& journal;
};

}  // namespace kestrova::api
