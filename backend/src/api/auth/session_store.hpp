#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "kestrova/result.hpp"
#include "storage/database.hpp"
#include "util/clock.hpp"

// The signed-in state the backend holds for the app: at most one active session.
namespace kestrova::api::auth {

// The user of the active session, nullopt when nobody is signed in.
Result<std::optional<std::string>> signed_in_user(storage::Connection& connection);

// The sign-in status: {"signed_in", "user": {"user_id", "email", "display_name", "roles"} or
// null}. The display name is the user's own override when they set one.
Result<nlohmann::json> sign_in_status(storage::Database& db);

// Ends the active session, if any.
Status sign_out(storage::Database& db, SystemClock::time_point now);

}  // namespace kestrova::api::auth
