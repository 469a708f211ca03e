/*
 * Builds the HTML for the local sign-in form and for notice pages. Each page is wrapped by page,
 * which adds the document head, the inline kStyle sheet and a main element. Values from the form
 * and the messages pass through html::escape before insertion. The form posts state, email,
 * display_name and an action of continue or cancel back to /auth/local/authorize, the handler that
 * reads them.
 */
#include "api/auth/sign_in_page.hpp"

#include "http/html.hpp"
#include "identity/auth_types.hpp"

namespace kestrova::api::auth {

namespace {

using html::escape;

// The app's own look: its colour tokens, corner radii and font stacks, so that the page the
// browser shows during sign-in reads as part of Kestrova.
constexpr std::string_view kStyle = R"css(
  :root { color-scheme: dark;
          --bg: #0a0a0d; --surface-1: #131318; --surface-2: #1a1a21; --surface-3: #22222b;
          --text: #edeaf2; --text-2: #a8a5b3; --text-3: #6b6876;
          --violet: #8b5cf6; --violet-deep: #7c3aed; --violet-ring: rgb(139 92 246 / 0.22);
          --danger: #f87171; }
  body { margin: 0; min-height: 100vh; display: grid; place-items: center;
         background: var(--bg); color: var(--text); letter-spacing: -0.011em;
         -webkit-font-smoothing: antialiased;
         font: 15px/1.5 Inter, system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue",
               Arial, "Noto Sans", sans-serif; }
  main { width: min(420px, calc(100vw - 32px)); padding: 32px; border-radius: 14px;
         background: var(--surface-1); border: 1px solid var(--surface-3);
         box-shadow: 0 16px 40px rgb(139 92 246 / 0.07); }
  h1 { margin: 0 0 8px; font-size: 22px; font-weight: 600; letter-spacing: -0.02em; }
  p { margin: 0 0 16px; color: var(--text-2); }
  label { display: block; margin: 12px 0 4px; font-weight: 500; font-size: 14px; }
  input[type=email], input[type=text] { box-sizing: border-box; width: 100%; min-height: 38px;
         padding: 7px 11px; border-radius: 12px; border: 1px solid var(--surface-3);
         background: var(--surface-2); color: var(--text); font: inherit; outline: none; }
  input:focus { box-shadow: 0 0 0 3px var(--violet-ring); border-color: var(--violet); }
  input::placeholder { color: var(--text-3); opacity: 1; }
  .error { padding: 10px 12px; border-radius: 12px; color: var(--danger);
           background: rgb(248 113 113 / 0.1); border: 1px solid rgb(248 113 113 / 0.3); }
  .actions { display: flex; gap: 12px; justify-content: flex-end; margin-top: 24px; }
  button { min-height: 38px; padding: 0 16px; border-radius: 12px; font: inherit;
           font-size: 14px; font-weight: 500; cursor: pointer; background: var(--surface-2);
           color: var(--text); border: 1px solid var(--surface-3); }
  button:hover { background: var(--surface-3); }
  button.primary { background: var(--violet); border-color: transparent; color: #fff;
                   box-shadow: 0 6px 18px rgb(139 92 246 / 0.25); }
  button.primary:hover { background: var(--violet-deep); }
  .note { margin-top: 20px; font-size: 13px; color: var(--text-3); }
)css";

// The title is escaped here, but body is inserted raw. Callers must escape every value they put
// into body.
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
  // This is the provider's display name, looked up from the stored provider key. It is escaped
  // wherever it is written into the page.
  const auto provider = std::string(identity::provider_name(form.provider));
  std::string body;
  body += "<h1>Sign in to Kestrova</h1>\n";
  body += "<p>" + escape(provider) +
          " cannot be reached from this computer, so Kestrova signs you in with a local account "
          "instead. Confirm the e-mail address and name to use.</p>\n";
  // The invite line appears only when the attempt came with an invite.
  if (form.invite_email) {
    body += "<p>You are joining a team: the invite was sent to <strong>" +
            escape(*form.invite_email) + "</strong>.</p>\n";
  }
  // The alert role lets assistive tools announce the refusal when the page is shown again.
  if (form.error) body += "<p class=\"error\" role=\"alert\">" + escape(*form.error) + "</p>\n";
  body += "<form method=\"post\" action=\"/auth/local/authorize\">\n";
  // The state must travel with the form, because the POST handler finds the attempt by this field
  // alone.
  body += "<input type=\"hidden\" name=\"state\" value=\"" + escape(form.state) + "\">\n";
  body += "<label for=\"email\">E-mail address</label>\n";
  body += "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" value=\"" +
          escape(form.email) + "\" autofocus>\n";
  body += "<label for=\"display_name\">Display name</label>\n";
  // The browser limit matches the server's 100-character check, but the server check still applies
  // to whatever is posted.
  body +=
      "<input id=\"display_name\" name=\"display_name\" type=\"text\" autocomplete=\"name\" "
      "maxlength=\"100\" value=\"" +
      escape(form.display_name) + "\">\n";
  body += "<div class=\"actions\">\n";
  // Continue comes first: Enter in a field submits with the first submit button.
  body +=
      "<button class=\"primary\" type=\"submit\" name=\"action\" value=\"continue\">"
      "Continue</button>\n";
  // formnovalidate skips the browser's e-mail check, so Cancel works even when the field is empty
  // or invalid.
  body +=
      "<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel"
      "</button>\n";
  body += "</div>\n</form>\n";
  body += "<p class=\"note\">Continue with " + escape(provider) +
          " (local account). You can close this tab afterwards.</p>\n";
  // The provider is not escaped in this title because page escapes the whole title.
  return page("Kestrova — Sign in with " + provider, body);
}

std::string render_notice(std::string_view heading, std::string_view message) {
  // The heading is escaped twice over its two uses: once in the title by page, and once here in
  // the h1.
  return page("Kestrova — " + std::string(heading),
              "<h1>" + escape(heading) + "</h1>\n<p>" + escape(message) + "</p>\n");
}

}  // namespace kestrova::api::auth
