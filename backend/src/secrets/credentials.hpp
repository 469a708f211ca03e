#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The credentials the app knows how to use, and the list the settings show: each known one
// with whether it holds a value, then every other stored name. Values never appear here.
namespace kestrova::secrets {

struct CredentialUser {
  const char* display_name;
  const char* kind;  // "llm", "vcs" or "tracker"
};

struct Credential {
  const char* name;
  const char* label;
  const char* kind;  // "password" and "token" are secret; "url" is shown in clear
  const char* scopes_hint;  // empty when none
  std::vector<CredentialUser> providers;
};

const std::vector<Credential>& known_credentials();

// {"credentials": [...], "stored_names": [...]} for the names in `stored` (sorted).
nlohmann::json credential_list(const std::vector<std::string>& stored);

}  // namespace kestrova::secrets
