#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestrova/result.hpp"
#include "storage/database.hpp"
#include "util/clock.hpp"

// The signed-in state the backend holds for the app: at most one active session.
namespace kestrova::identity {

// The user of the active session, nullopt when nobody is signed in.
Result<std::optional<std::string>> signed_in_user(storage::Connection& connection);

struct SignedInUser {
  std::string user_id;
  std::string email;
  std::string display_name;  // the user's own override when they set one
  std::vector<std::string> roles;
};

// The user of the active session with what the app shows of them; nullopt when nobody is
// signed in.
Result<std::optional<SignedInUser>> sign_in_status(storage::Database& db);

// Ends the active session, if any.
Status sign_out(storage::Database& db, SystemClock::time_point now);

}  // namespace kestrova::identity
