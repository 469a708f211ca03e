#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "identity/auth_types.hpp"
#include "storage/database.hpp"
#include "util/clock.hpp"

// One sign-in attempt from start to end: started by the app, confirmed or cancelled on the
// local sign-in page, polled by the app. The attempt's state is an unguessable token handed to
// the app and put in the sign-in page's address; only its hash is stored.
namespace kestrova::identity {

struct StartedAttempt {
  std::string state;
};

// A new pending attempt. An invite code, when given, must be usable now (bad_invite otherwise).
AuthResult<StartedAttempt> start_attempt(storage::Database& db, std::string_view provider,
                                         const std::optional<std::string>& invite_token,
                                         SystemClock::time_point now);

struct Attempt {
  std::string provider;
  std::string status;  // "pending", "signed_in" or "error"
  std::optional<std::string> error;
  bool expired = false;  // only ever true while pending
  std::optional<std::string> invite_email;
};

AuthResult<Attempt> find_attempt(storage::Database& db, std::string_view state,
                                 SystemClock::time_point now);

struct LocalIdentity {
  std::string email;         // trimmed, checked
  std::string display_name;  // trimmed, checked
};

struct Completion {
  bool signed_in = false;
  std::string user_id;
  std::string error;  // why the attempt ended without a sign-in
};

// Signs the identity in for a pending attempt, in one transaction: finds or creates the user,
// makes them the team's owner (the first user) or a member (with a usable invite), ends any
// other session and starts theirs. An invite that stopped being usable ends the attempt with
// an error instead; an invite for another address is refused and leaves the attempt pending.
AuthResult<Completion> complete_attempt(storage::Database& db, std::string_view state,
                                        const LocalIdentity& identity, SystemClock::time_point now);

// Ends a pending attempt with `reason` as its error.
AuthResult<Done> cancel_attempt(storage::Database& db, std::string_view state,
                                std::string_view reason, SystemClock::time_point now);

}  // namespace kestrova::identity
