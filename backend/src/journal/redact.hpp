#pragma once

#include <string>
#include <string_view>
#include <vector>

// Removing secrets from text that leaves the process's memory: journal entries, support
// bundles, feedback. Errs towards removing too much: a bundle with a harmless value blanked is
// fine, one with a live key is not.
namespace kestrova::journal {

inline constexpr std::string_view kRedacted = "[REDACTED]";

// Whether a field or variable name (api_key, GITHUB_TOKEN, Authorization, db-password, ...)
// names a secret.
bool is_secret_name(std::string_view name);

class Redactor {
 public:
  Redactor() = default;
  // `secret_values` are blanked wherever they appear, whatever their form.
  explicit Redactor(std::vector<std::string> secret_values);

  // Takes the values of the variables whose names look secret from `entries` ("NAME=value",
  // as in environ). Values shorter than 8 characters are left out: blanking every "1" or
  // "true" in a log would only destroy it.
  static Redactor from_environment(const std::vector<std::string>& entries);

  // `text` with every secret replaced by [REDACTED]:
  // - the secret values given above;
  // - tokens of the well-known forms: sk-..., ghp_..., github_pat_..., xoxb-..., AKIA..., AIza...,
  //   glpat-..., JSON web tokens (the prefix is kept so support can tell what was there);
  // - the credential after "Bearer" or "Basic";
  // - the value in key=value, key: value and "key": "value" when the key names a secret;
  // - the user-info of URLs (https://user:password@host).
  // Redacting a redacted text changes nothing.
  std::string redact(std::string_view text) const;

 private:
  std::vector<std::string> secret_values_;  // longest first, so a value's prefix is not hit first
};

}  // namespace kestrova::journal
