#include "api/projects/takeover.hpp"

#include <algorithm>
#include <cctype>

#include "api/projects/creation.hpp"
#include "api/projects/presets.hpp"
#include "api/projects/projects_routes.hpp"
#include "api/projects/request_fields.hpp"
#include "api/projects/reservations.hpp"
#include "api/projects/slug.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"
#include "util/process.hpp"

namespace kestrova::api::projects {
namespace {

using nlohmann::json;

bool contains_folded(std::string_view text, std::string_view word) {
  const auto it =
      std::search(text.begin(), text.end(), word.begin(), word.end(),
                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it != text.end();
}

Response refusal(http::status status, const std::string& reason, const std::string& code,
                 const std::string& hint, const std::string& stderr_text = "") {
  return responses::json(status,
                         {{"detail",
                           {{"reason", reason},
                            {"code", code},
                            {"hint", hint},
                            {"stderr", stderr_text.empty() ? json(nullptr) : json(stderr_text)}}}});
}

// A URL scheme as RFC 3986 has it: a letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
  if (text.empty() || std::isalpha(static_cast<unsigned char>(text.front())) == 0) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
  });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string first_line(const std::string& text) {
  const auto start = text.find_first_not_of(" \r\n");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find('\n', start) - start);
}

struct TakeoverRequest {
  std::string name;
  std::string slug;
  std::optional<std::string> client;
  std::optional<std::string> repo;
  fs::path path;
  std::string preset;  // "auto" until classified
};

Result<TakeoverRequest, Response> parse(const json& body) {
  auto bad = [](const std::string& reason, const std::string& code, const std::string& hint) {
    return refusal(http::status::bad_request, reason, code, hint);
  };
  if (!body.is_object()) return bad("expected a JSON object", "invalid_request", "");
  auto name = optional_text(body, "name");
  auto client = optional_text(body, "client");
  auto repo = optional_text(body, "repo");
  auto path = optional_text(body, "path");
  auto preset = optional_text(body, "preset");
  for (const auto* field : {&name, &client, &repo, &path, &preset}) {
    if (!*field) return bad(field->error().message, "invalid_request", "");
  }
  TakeoverRequest request;
  request.name = name->value_or("");
  request.slug = slug_from_name(request.name);
  if (request.slug.empty()) {
    return bad("name must contain a letter or a digit", "invalid_name", "Give the project a name.");
  }
  request.client = std::move(*client);
  request.repo = std::move(*repo);
  // An address starting with "-" would be read by git as an option.
  if (request.repo && request.repo->front() == '-') {
    return bad("repository address must not start with \"-\"", "invalid_repo",
               "Use an https://, ssh:// or git@ address.");
  }
  if (request.repo && !clone_protocol(*request.repo)) {
    return refusal(http::status::unprocessable_entity,
                   "unsupported repository address: only https, ssh, git and file addresses can "
                   "be cloned",
                   "unsupported_protocol", "Use an https://, ssh:// or git@host:path address.");
  }
  if (!path->has_value()) {
    return bad("path required", "invalid_path",
               request.repo ? "Pick a parent folder for the clone." : "Pick the local checkout.");
  }
  request.path = fs::path(**path).lexically_normal();
  if (!request.path.is_absolute() || request.path == request.path.root_path()) {
    return bad("path must be an absolute folder", "invalid_path", "Pick an absolute folder.");
  }
  if (request.path.filename().empty()) request.path = request.path.parent_path();
  request.preset = preset->value_or("auto");
  if (request.preset != "auto" && !is_known_preset(request.preset)) {
    return bad("unknown preset " + request.preset, "invalid_preset",
               "Pick a preset from the list.");
  }
  return request;
}

std::optional<Response> clone_target_conflict(const TakeoverRequest& request) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(request.path, ec)) &&
      (!fs::is_directory(request.path, ec) || !fs::is_empty(request.path, ec))) {
    return refusal(http::status::conflict,
                   "folder already exists and is not empty: " + request.path.string(),
                   "target_exists", "Pick another parent folder, or use the existing checkout.");
  }
  return std::nullopt;
}

// Top-level entries of a folder: what a clone put into a folder that was empty before.
std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Clones into a folder claimed first (see `claim_folder`): a failed clone removes only what it
// made. On success `claim` says whether the folder is ours.
std::optional<Response> clone(const TakeoverRequest& request, const std::atomic<bool>& cancel,
                              FolderClaim& claim) {
  auto claimed = claim_folder(request.path);
  if (!claimed) {
    return refusal(http::status::conflict, claimed.error().message, "target_exists",
                   "Pick another parent folder, or use the existing checkout.");
  }
  claim = std::move(*claimed);
  // No prompt can be answered from here: fail instead of waiting for a password.
  process::Options options;
  // GIT_ALLOW_PROTOCOL holds git to the same transports for everything the clone reaches.
  options.extra_env = {"GIT_TERMINAL_PROMPT=0", "GIT_ASKPASS=", "SSH_ASKPASS=",
                       std::string("GIT_ALLOW_PROTOCOL=") + kCloneProtocols};
  options.timeout = std::chrono::minutes(10);
  options.cancel = &cancel;
  auto ran = process::run({"git", "clone", "--quiet", "--", *request.repo, request.path.string()},
                          options);
  if (!ran || !ran->succeeded()) release_folder(claim, entries_of(request.path));
  if (!ran) {
    if (ran.error().failure == process::Failure::not_found) {
      return responses::error(http::status::service_unavailable,
                              "takeover requires host tools: git (git not found on PATH)");
    }
    return refusal(http::status::internal_server_error, ran.error().message, "git_unavailable", "");
  }
  if (ran->succeeded()) return std::nullopt;
  const auto failure = classify_clone_failure(ran->err);
  const auto line = first_line(ran->err);
  const auto reason = ran->timed_out ? std::string("git clone timed out")
                                     : "git clone failed" + (line.empty() ? "" : ": " + line);
  return refusal(http::status::unprocessable_entity, reason, failure.code, failure.hint, ran->err);
}

// Classifies the folder and registers it. `claim` is the clone's folder, none for an adopted one.
Response register_takeover(api::AppContext& app, const TakeoverRequest& request,
                           const std::optional<FolderClaim>& claim = std::nullopt) {
  const std::string preset =
      request.preset == "auto" ? classify_preset(request.path) : request.preset;
  const bool owned = claim && claim->owned;
  auto added = add(
      app.db,
      NewProject{request.slug, request.name, request.client, std::nullopt, preset,
                 request.path.string(), request.repo ? "cloned" : "adopted", request.repo, owned,
                 claim && !owned ? entries_of(request.path) : std::vector<std::string>{}});
  if (!added || *added != AddOutcome::added) {
    if (claim) release_folder(*claim, entries_of(request.path));
  }
  if (!added) return responses::error(http::status::internal_server_error, "registry unavailable");
  if (*added != AddOutcome::added) {
    const bool slug = *added == AddOutcome::slug_taken;
    return refusal(
        http::status::conflict,
        slug ? "a project named " + request.slug + " already exists"
             : "another project is registered at " + request.path.string(),
        slug ? "slug_taken" : "path_taken",
        slug ? "Pick another project name." : "Open the project already registered there.");
  }
  auto project = find(app.db, request.slug);
  if (!project || !*project) {
    return responses::error(http::status::internal_server_error, "registry unavailable");
  }
  logging::info("kestrova-backend project " + request.slug + " taken over");
  return responses::json(http::status::created, {{"project", to_json(**project)}});
}

server::Reply takeover(api::AppContext& app, const RequestContext& http_request) {
  auto body = responses::parse_json_body(http_request.request());
  if (!body) return std::move(body).error();
  auto parsed = parse(*body);
  if (!parsed) return std::move(parsed).error();
  auto& request = *parsed;

  auto hold = creations_in_flight().reserve(request.slug, request.path);
  if (!hold) {
    return refusal(
        http::status::conflict,
        "a project named " + request.slug + " or at " + request.path.string() + " is being created",
        "slug_taken", "Wait for the other takeover to finish.");
  }
  auto existing = find(app.db, request.slug);
  if (!existing)
    return responses::error(http::status::internal_server_error, "registry unavailable");
  if (*existing) {
    return refusal(http::status::conflict, "a project named " + request.slug + " already exists",
                   "slug_taken", "Pick another project name.");
  }
  if (!request.repo) {
    std::error_code ec;
    if (!fs::is_directory(request.path, ec)) {
      return refusal(http::status::not_found, "no folder at " + request.path.string(),
                     "path_not_found", "Check the local path.");
    }
    return register_takeover(app, request);
  }
  if (auto conflict = clone_target_conflict(request)) return std::move(*conflict);
  // A clone can take minutes: it runs on a task thread and the answer follows when it ends.
  return DeferredReply{[&app, request, hold](std::function<void(Response)> finish) {
    app.tasks->run([&app, request, hold, finish = std::move(finish)] {
      FolderClaim claim;
      auto refused = clone(request, app.tasks->stopping(), claim);
      auto answer = refused ? std::move(*refused) : register_takeover(app, request, claim);
      finish(std::move(answer));
    });
  }};
}

}  // namespace

std::optional<std::string> clone_protocol(std::string_view address) {
  if (address.empty()) return std::nullopt;
  const auto separator = address.find("://");
  if (separator != std::string_view::npos && is_scheme(address.substr(0, separator))) {
    auto scheme = lower(address.substr(0, separator));
    if (scheme == "git+ssh" || scheme == "ssh+git") scheme = "ssh";
    if (scheme == "https" || scheme == "ssh" || scheme == "git" || scheme == "file") return scheme;
    return std::nullopt;
  }
  if (address.find("::") != std::string_view::npos) return std::nullopt;
  const auto colon = address.find(':');
  if (colon != std::string_view::npos && colon < address.find('/')) {
    if (colon == 0) return std::nullopt;
    return "ssh";  // [user@]host:path
  }
  return "file";
}

CloneFailure classify_clone_failure(std::string_view text) {
  if (contains_folded(text, "authentication failed") ||
      contains_folded(text, "could not read username") ||
      contains_folded(text, "permission denied") ||
      contains_folded(text, "terminal prompts disabled")) {
    return {"auth_failed",
            "The repository needs credentials: add a Git credential in Settings → Connections and "
            "try again."};
  }
  if (contains_folded(text, "could not resolve host") ||
      contains_folded(text, "unable to access") || contains_folded(text, "connection refused") ||
      contains_folded(text, "timed out")) {
    return {"network_error", "Check the address and your network connection."};
  }
  if (contains_folded(text, "not found") || contains_folded(text, "does not exist") ||
      contains_folded(text, "does not appear to be a git repository")) {
    return {"repo_not_found", "Check the repository address."};
  }
  return {"clone_failed", "See the details below for git's own message."};
}

void register_takeover_route(server::Router& router, api::AppContext& app) {
  router.post("/api/orchestrator/projects:takeover",
              [&app](const RequestContext& request) { return takeover(app, request); });
}

}  // namespace kestrova::api::projects
