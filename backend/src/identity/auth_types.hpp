#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"

namespace kestrova::identity {

// Team roles, in the order they are listed everywhere.
inline constexpr std::array<std::string_view, 4> kRoles = {"developer", "architect", "business",
                                                           "admin"};

// The identity providers a user may pick. Neither can be reached from this machine, so each
// stands for a local account the user confirms on the backend's own sign-in page.
inline bool is_provider(std::string_view name) {
  return name == "github" || name == "google";
}
inline std::string_view provider_name(std::string_view provider) {
  return provider == "github" ? "GitHub" : "Google";
}

// How long a sign-in attempt may wait for the browser; longer than the app's 300 s poll.
inline constexpr std::chrono::minutes kAttemptLifetime{10};

enum class Failure {
  not_signed_in,          // the work needs a signed-in user and nobody is
  bad_invite,             // unknown, used, revoked or expired invite code
  unknown_attempt,        // no attempt has this state
  closed_attempt,         // the attempt already signed in or failed
  expired_attempt,        // the attempt waited too long
  invite_email_mismatch,  // the invite was sent to another address
  storage,                // the database failed
};

struct AuthError {
  Failure failure;
  std::string message;

  AuthError(Failure f, std::string text) : failure(f), message(std::move(text)) {}
  // A database error; lets storage::Database::write report its own failures.
  AuthError(Error error) : failure(Failure::storage), message(std::move(error.message)) {}
};

template <class T>
using AuthResult = Result<T, AuthError>;

inline constexpr std::string_view kBadInvite = "invite not found or expired";

}  // namespace kestrova::identity
