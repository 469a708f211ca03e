#pragma once

#include <optional>
#include <string>
#include <string_view>

// The local sign-in page the system browser shows in place of GitHub's or Google's. Every
// inserted value is HTML-escaped.
namespace kestrova::api::auth {

struct SignInForm {
  std::string state;     // posted back in a hidden field
  std::string provider;  // "github" or "google"
  std::string email;     // values to show again in the fields
  std::string display_name;
  std::optional<std::string> invite_email;  // the address an invite was sent to
  std::optional<std::string> error;         // why the last submission was refused
};

std::string render_sign_in_form(const SignInForm& form);

// A page that only tells the user something: the outcome, or why the link does not work.
std::string render_notice(std::string_view heading, std::string_view message);

}  // namespace kestrova::api::auth
