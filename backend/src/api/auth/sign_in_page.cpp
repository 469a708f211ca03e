#include "api/auth/sign_in_page.hpp"

#include "api/auth/auth_types.hpp"
#include "http/html.hpp"

namespace kestrova::api::auth {

namespace {

using html::escape;

constexpr std::string_view kStyle = R"css(
  :root { color-scheme: dark; }
  body { margin: 0; min-height: 100vh; display: grid; place-items: center;
         background: #0a0a0d; color: #e7e5ee;
         font: 15px/1.5 Inter, "Segoe UI", system-ui, sans-serif; }
  main { width: min(420px, calc(100vw - 32px)); padding: 32px; border-radius: 12px;
         background: #15141b; border: 1px solid #2a2834; box-shadow: 0 12px 40px #0008; }
  h1 { margin: 0 0 8px; font-size: 22px; }
  p { margin: 0 0 16px; color: #b9b5c7; }
  label { display: block; margin: 12px 0 4px; font-weight: 600; }
  input[type=email], input[type=text] { box-sizing: border-box; width: 100%; padding: 9px 10px;
         border-radius: 8px; border: 1px solid #3a3746; background: #0f0e14; color: inherit;
         font: inherit; }
  .error { padding: 10px 12px; border-radius: 8px; background: #3b1219; color: #ffb4c0; }
  .actions { display: flex; gap: 12px; justify-content: flex-end; margin-top: 24px; }
  button { padding: 9px 18px; border-radius: 8px; border: 1px solid #3a3746; font: inherit;
           cursor: pointer; background: transparent; color: inherit; }
  button.primary { background: #a78bfa; border-color: #a78bfa; color: #120f1c; font-weight: 600; }
  .note { margin-top: 20px; font-size: 13px; color: #8d889d; }
)css";

std::string page(std::string_view title, std::string_view body) {
  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + escape(title) + "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<main>\n";
  out += body;
  out += "</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace

std::string render_sign_in_form(const SignInForm& form) {
  const auto provider = std::string(provider_name(form.provider));
  std::string body;
  body += "<h1>Sign in to Kestrova</h1>\n";
  body += "<p>" + escape(provider) +
          " cannot be reached from this computer, so Kestrova signs you in with a local account "
          "instead. Confirm the e-mail address and name to use.</p>\n";
  if (form.invite_email) {
    body += "<p>You are joining a team: the invite was sent to <strong>" +
            escape(*form.invite_email) + "</strong>.</p>\n";
  }
  if (form.error) body += "<p class=\"error\" role=\"alert\">" + escape(*form.error) + "</p>\n";
  body += "<form method=\"post\" action=\"/auth/local/authorize\">\n";
  body += "<input type=\"hidden\" name=\"state\" value=\"" + escape(form.state) + "\">\n";
  body += "<label for=\"email\">E-mail address</label>\n";
  body += "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" value=\"" +
          escape(form.email) + "\" autofocus>\n";
  body += "<label for=\"display_name\">Display name</label>\n";
  body +=
      "<input id=\"display_name\" name=\"display_name\" type=\"text\" autocomplete=\"name\" "
      "maxlength=\"100\" value=\"" +
      escape(form.display_name) + "\">\n";
  body += "<div class=\"actions\">\n";
  // Continue comes first: Enter in a field submits with the first submit button.
  body +=
      "<button class=\"primary\" type=\"submit\" name=\"action\" value=\"continue\">"
      "Continue</button>\n";
  body +=
      "<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel"
      "</button>\n";
  body += "</div>\n</form>\n";
  body += "<p class=\"note\">Continue with " + escape(provider) +
          " (local account). You can close this tab afterwards.</p>\n";
  return page("Kestrova — Sign in with " + provider, body);
}

std::string render_notice(std::string_view heading, std::string_view message) {
  return page("Kestrova — " + std::string(heading),
              "<h1>" + escape(heading) + "</h1>\n<p>" + escape(message) + "</p>\n");
}

}  // namespace kestrova::api::auth
