/*
 * Serves the app's sign-in flow and the local sign-in page the system browser opens in its place.
 * The app posts to start to open an attempt and receives its state and an authorize address. It
 * then posts that state to poll until the attempt ends. The browser meanwhile GETs the authorize
 * page, which renders a form for a pending, unexpired attempt, and POSTs it back to cancel or
 * complete the attempt. Every JSON handler answers storage errors with a logged 500. The page
 * handlers turn each refusal into an HTML notice through attempt_notice.
 */
#include "api/auth/auth_routes.hpp"

#include "api/auth/sign_in_page.hpp"
#include "http/form.hpp"
#include "http/responses.hpp"
#include "identity/session_store.hpp"
#include "identity/sign_in_attempts.hpp"
#include "logging/log.hpp"
#include "util/text.hpp"

namespace kestrova::api::auth {

namespace {

using namespace auth;
using namespace kestrova::identity;
using nlohmann::json;

// Stored as the attempt's error when the user presses Cancel, so the app's next poll reports this
// text as the failure.
constexpr std::string_view kCancelled = "access_denied: sign-in was cancelled in the browser";
// Counted in UTF-8 characters, not bytes, by read_identity. The page's maxlength="100" on the name
// field uses the same number.
constexpr std::size_t kMaxDisplayName = 100;

// Only the sanitized detail goes to the log. The caller gets a generic 500 body, so storage
// messages never reach the app.
server::Reply storage_failed(std::string_view what, const std::string& message) {
  logging::info("kestrova-backend " + std::string(what) + " failed: " + logging::sanitize(message));
  return responses::error(http::status::internal_server_error, "Internal Server Error");
}

// Where the browser reaches this backend: the Host the app used (already checked to be
// loopback with our port), so that the page's origin matches what the form posts to.
std::string base_url(const RequestContext& request) {
  const auto host = request.request().find(http::field::host);
  return "http://" + std::string(host->value());
}

// The JSON body as an object, or the 400 to answer.
Result<json, Response> json_object(const RequestContext& request) {
  // A parse failure already carries its error reply, so it is returned unchanged. A valid but
  // non-object body, such as [] or "x", becomes a 400 here.
  auto body = responses::parse_json_body(request.request());
  if (!body) return body;
  if (!body->is_object()) return responses::bad_request("request body must be a JSON object");
  return body;
}

server::Reply start(AppContext& app, const RequestContext& request) {
  auto body = json_object(request);
  if (!body) return std::move(body).error();
  // The provider must be a string that is_provider accepts; a missing or non-string value gets the
  // same 400.
  const auto provider = body->find("provider");
  if (provider == body->end() || !provider->is_string() ||
      !is_provider(provider->get_ref<const std::string&>())) {
    return responses::bad_request("provider must be \"github\" or \"google\"");
  }
  std::optional<std::string> invite;
  // An absent, null, empty or all-whitespace invite_token all mean no invite. For example, "  abc
  // " is passed on as "abc".
  if (const auto token = body->find("invite_token"); token != body->end() && !token->is_null()) {
    if (!token->is_string()) return responses::bad_request("invite_token must be a string");
    const auto trimmed = text::trim(token->get_ref<const std::string&>());
    if (!trimmed.empty()) invite = std::string(trimmed);
  }

  // A bad invite is the only start failure shown to the app as 404. Every other failure is treated
  // as storage and answered with a 500.
  auto started =
      start_attempt(app.db, provider->get_ref<const std::string&>(), invite, SystemClock::now());
  if (!started) {
    if (started.error().failure == Failure::bad_invite) {
      return responses::error(http::status::not_found, started.error().message);
    }
    return storage_failed("sign-in start", started.error().message);
  }
  // The state goes into the address as it is: it is URL-safe base64.
  return responses::ok(
      {{"authorize_url", base_url(request) + "/auth/local/authorize?state=" + started->state},
       {"state", started->state}});
}

server::Reply poll(AppContext& app, const RequestContext& request) {
  auto body = json_object(request);
  if (!body) return std::move(body).error();
  const auto state = body->find("state");
  if (state == body->end() || !state->is_string() || state->get_ref<const std::string&>().empty()) {
    return responses::bad_request("state must be a non-empty string");
  }
  auto attempt = find_attempt(app.db, state->get_ref<const std::string&>(), SystemClock::now());
  if (!attempt) {
    if (attempt.error().failure == Failure::unknown_attempt) {
      return responses::error(http::status::not_found, attempt.error().message);
    }
    return storage_failed("sign-in poll", attempt.error().message);
  }
  // The order of checks matters. A finished attempt reports its outcome even if its expired flag
  // is also set, and only a still-pending attempt can turn into an expiry error.
  if (attempt->status == "signed_in") return responses::ok({{"status", "signed_in"}});
  if (attempt->status == "error") {
    return responses::ok(
        {{"status", "error"}, {"error", attempt->error.value_or("sign-in failed")}});
  }
  // The app would keep polling a merely "expired" status until its own time limit; an error
  // ends its wait at once.
  if (attempt->expired)
    return responses::ok({{"status", "error"}, {"error", "sign-in attempt expired"}});
  // Anything other than signed_in or error that has not expired is still waiting for the browser.
  return responses::ok({{"status", "pending"}});
}

// The page for an attempt that cannot be acted on, with a fitting status.
Response attempt_notice(const AuthError& error) {
  // Maps each failure to a page and status: unknown is 404, ended or expired is 410, and anything
  // else, including storage, is 500.
  switch (error.failure) {
    case Failure::unknown_attempt:
      return responses::html(http::status::not_found,
                             render_notice("Sign-in link not valid",
                                           "This sign-in link is not valid. Start signing in "
                                           "again from Kestrova."));
    case Failure::closed_attempt:
      return responses::html(http::status::gone,
                             render_notice("Sign-in link already used",
                                           "This sign-in attempt has already ended. You can "
                                           "close this tab and return to Kestrova."));
    case Failure::expired_attempt:
      return responses::html(http::status::gone,
                             render_notice("Sign-in link expired",
                                           "This sign-in link has expired. Start signing in "
                                           "again from Kestrova."));
    default:
      return responses::html(http::status::internal_server_error,
                             render_notice("Sign-in failed",
                                           "Something went wrong on this computer. Try again "
                                           "from Kestrova."));
  }
}

Response show_form(AppContext& app, const RequestContext& request) {
  // The state comes from the query string of the address that start handed out.
  const auto state = request.query_param("state");
  if (!state || state->empty()) {
    return responses::html(http::status::bad_request,
                           render_notice("Sign-in link incomplete",
                                         "This sign-in link is incomplete. Start signing in "
                                         "again from Kestrova."));
  }
  auto attempt = find_attempt(app.db, *state, SystemClock::now());
  if (!attempt) return attempt_notice(attempt.error());
  // A non-pending status is checked before expiry, so an attempt that both ended and expired shows
  // "already used".
  if (attempt->status != "pending") {
    return attempt_notice({Failure::closed_attempt, ""});
  }
  if (attempt->expired) return attempt_notice({Failure::expired_attempt, ""});
  // The fields are pre-filled from the invite: the e-mail with the invite address, or empty, and
  // the display name empty.
  return responses::html(
      http::status::ok,
      render_sign_in_form({*state, attempt->provider, attempt->invite_email.value_or(""), "",
                           attempt->invite_email, std::nullopt}));
}

bool is_form(const RequestContext& request) {
  // A request without any Content-Type header is refused as not a form.
  const auto type = request.request().find(http::field::content_type);
  if (type == request.request().end()) return false;
  const auto value = text::to_lower_ascii(type->value());
  // The comparison ignores case and drops parameters. For example,
  // "Application/X-WWW-Form-Urlencoded; charset=UTF-8" lowers and cuts to
  // "application/x-www-form-urlencoded" and matches.
  return text::trim(value.substr(0, value.find(';'))) == "application/x-www-form-urlencoded";
}

// The identity from the form, or the refusal to show above it.
Result<LocalIdentity, std::string> read_identity(const form::Fields& fields) {
  // Both values are trimmed before checking, so a name of only spaces counts as empty.
  const auto email = std::string(text::trim(form::value(fields, "email").value_or("")));
  const auto name = std::string(text::trim(form::value(fields, "display_name").value_or("")));
  // The checks run in order, and only the first failing one's message is shown.
  if (!text::looks_like_email(email)) return std::string("Enter a valid e-mail address.");
  if (name.empty()) return std::string("Enter the name to show for you.");
  if (text::utf8_length(name) > kMaxDisplayName || text::has_control_characters(name)) {
    return std::string("Use a name of at most 100 characters, on one line.");
  }
  return LocalIdentity{email, name};
}

Response submit_form(AppContext& app, const RequestContext& request) {
  if (!is_form(request)) {
    return responses::html(
        http::status::unsupported_media_type,
        render_notice("Sign-in failed", "The sign-in form was not sent as a form."));
  }
  // A body that fails to parse leaves fields empty, so state is nullopt and the user gets the
  // incomplete-form notice rather than a crash.
  const auto fields = form::parse(request.body());
  const auto state = fields ? form::value(*fields, "state") : std::nullopt;
  if (!state || state->empty()) {
    return responses::html(http::status::bad_request,
                           render_notice("Sign-in link incomplete",
                                         "This sign-in form is incomplete. Start signing in "
                                         "again from Kestrova."));
  }
  const auto now = SystemClock::now();
  // Only the attempt's existence is checked before branching. Any later refusal from
  // cancel_attempt or complete_attempt is turned into a page through attempt_notice.
  auto attempt = find_attempt(app.db, *state, now);
  if (!attempt) return attempt_notice(attempt.error());

  // Cancel is handled before the fields are validated, so a cancel with an empty or invalid e-mail
  // still ends the attempt.
  if (form::value(*fields, "action") == "cancel") {
    if (auto cancelled = cancel_attempt(app.db, *state, kCancelled, now); !cancelled) {
      return attempt_notice(cancelled.error());
    }
    logging::info("kestrova-backend sign-in cancelled in the browser");
    return responses::html(http::status::ok,
                           render_notice("Sign-in cancelled",
                                         "You did not sign in. You can close this tab and "
                                         "return to Kestrova."));
  }

  // This keeps the untrimmed values the user typed, so a refused form shows them again exactly as
  // entered, with the error added below.
  SignInForm again{*state,
                   attempt->provider,
                   form::value(*fields, "email").value_or(""),
                   form::value(*fields, "display_name").value_or(""),
                   attempt->invite_email,
                   std::nullopt};
  auto identity = read_identity(*fields);
  if (!identity) {
    again.error = identity.error();
    return responses::html(http::status::bad_request, render_sign_in_form(again));
  }
  // Gets the trimmed identity, not the raw fields.
  auto completion = complete_attempt(app.db, *state, identity.value(), now);
  if (!completion) {
    // An invite address mismatch gives the user the form again with 403, so they can correct the
    // address or cancel. Every other failure ends on a notice page.
    if (completion.error().failure == Failure::invite_email_mismatch) {
      again.error =
          "This invite was sent to another e-mail address. Use the address it was sent "
          "to, or cancel.";
      return responses::html(http::status::forbidden, render_sign_in_form(again));
    }
    // Only storage failures are logged. Attempt-state failures are ordinary user outcomes.
    if (completion.error().failure == Failure::storage) {
      logging::info("kestrova-backend sign-in failed: " +
                    logging::sanitize(completion.error().message));
    }
    return attempt_notice(completion.error());
  }
  // The completion can succeed without signing anyone in. That case is shown as a revoked, used or
  // expired invite with 410.
  if (!completion->signed_in) {
    return responses::html(http::status::gone,
                           render_notice("Invite no longer valid",
                                         "The invite code was revoked, used or has expired. "
                                         "Ask your team owner for a new one."));
  }
  // Only the user id is logged, not the e-mail or the name.
  logging::info("kestrova-backend signed in " + completion->user_id);
  return responses::html(
      http::status::ok,
      render_notice("Signed in", "You are signed in to Kestrova as " + identity->display_name +
                                     " (" + identity->email +
                                     "). You can close this tab and return to Kestrova."));
}

}  // namespace

void register_auth_routes(server::Router& router, AppContext& app) {
  // An empty user means nobody is signed in, answered as signed_in false with a null user.
  router.get("/api/auth/status", [&app](const RequestContext&) -> server::Reply {
    auto status = sign_in_status(app.db);
    if (!status) return storage_failed("sign-in status", status.error().message);
    const auto& user = status.value();
    if (!user) return responses::ok({{"signed_in", false}, {"user", nullptr}});
    return responses::ok({{"signed_in", true},
                          {"user",
                           {{"user_id", user->user_id},
                            {"email", user->email},
                            {"display_name", user->display_name},
                            {"roles", user->roles}}}});
  });

  router.post("/api/auth/start",
              [&app](const RequestContext& request) { return start(app, request); });
  router.post("/api/auth/poll",
              [&app](const RequestContext& request) { return poll(app, request); });

  // Answers signed out after the update succeeds, whether or not a session was open.
  router.post("/api/auth/signout", [&app](const RequestContext&) -> server::Reply {
    if (auto status = sign_out(app.db, SystemClock::now()); !status) {
      return storage_failed("sign-out", status.error().message);
    }
    return responses::ok({{"signed_in", false}, {"user", nullptr}});
  });

  // Opened in the system browser: its form posts back from the backend's own origin.
  router.get(
      "/auth/local/authorize",
      [&app](const RequestContext& request) -> server::Reply { return show_form(app, request); },
      server::Callers::app_and_own_pages);
  // The POST uses the same caller setting as the GET, because the form is posted from the page
  // this backend served.
  router.post(
      "/auth/local/authorize",
      [&app](const RequestContext& request) -> server::Reply { return submit_form(app, request); },
      server::Callers::app_and_own_pages);
}

}  // namespace kestrova::api::auth
