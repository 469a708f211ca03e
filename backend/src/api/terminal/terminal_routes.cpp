/*
 * Serves a conversation's terminal over HTTP and a WebSocket. Every route keyed by {key} first
 * validates the conversation key. All of them except session closing then resolve its place with
 * place_of: the project whose slug equals the key, else the project recorded for that thread, else
 * the home folder. Quick answers are built on the I/O thread, while command runs, completion and
 * git queries are wrapped by later() to run on app.tasks. Commands that need a live terminal are
 * started as a PTY session instead, reached over /ws/terminal.
 */
#include "api/terminal/terminal_routes.hpp"

#include <cstdlib>

#include "api/agent/agent_requests.hpp"
#include "api/terminal/terminal_socket.hpp"
#include "http/deferred.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"
#include "projects/project_store.hpp"
#include "terminal/completion.hpp"
#include "terminal/exec.hpp"
#include "terminal/git_info.hpp"
#include "terminal/live_commands.hpp"

namespace kestrova::api::terminal {
namespace {

namespace fs = std::filesystem;
using kestrova::terminal::ConversationPlace;
using nlohmann::json;

// The default and the upper bound for timeout_s in run_exec, in seconds.
constexpr int kDefaultTimeoutSeconds = 30;
constexpr int kMaxTimeoutSeconds = 3600;

// HOME is used only when it is an absolute path to an existing directory; when it is unset,
// relative or missing, the root folder is used instead.
fs::path home_folder() {
  const char* home = std::getenv("HOME");
  std::error_code ec;
  if (home && home[0] == '/' && fs::is_directory(home, ec)) return home;
  return "/";
}

// The project a conversation key belongs to: a project's first thread is named by its slug,
// any other thread by the project it was started in.
std::optional<std::string> project_of_thread(storage::Database& db, const std::string& key) {
  // Rows with an empty project_slug are skipped, and LIMIT 1 takes a single match.
  auto found = db.read([&key](storage::Connection& c) -> Result<std::optional<std::string>> {
    return c.query_one(
        "SELECT project_slug FROM agent_threads WHERE thread_id = ?1 AND project_slug <> '' "
        "LIMIT 1",
        storage::first_text, key);
  });
  // A failed read gives an error result, which is folded into nullopt, so a database error looks
  // the same as a thread that has no project.
  return found ? *found : std::nullopt;
}

ConversationPlace place_of(AppContext& app, const std::string& key) {
  // Tries the key itself as a project slug first, then the thread's recorded project. Both list
  // items are built up front, so project_of_thread queries the database even when the key matches
  // a slug.
  for (const auto& slug : {std::optional<std::string>(key), project_of_thread(app.db, key)}) {
    if (!slug) continue;
    auto project = kestrova::projects::find(app.db, *slug);
    std::error_code ec;
    // The lookup must succeed and find a project, and that project's local_path must still be a
    // directory; a project whose folder is gone is skipped rather than used.
    if (project && *project && fs::is_directory((*project)->local_path, ec)) {
      return {(*project)->slug, (*project)->local_path};
    }
  }
  // An empty slug marks a conversation not tied to any project.
  return {"", home_folder()};
}

Result<std::string, Response> conversation_key(const RequestContext& request) {
  std::string key(request.path_param("key"));
  if (!agent::valid_thread_id(key)) {
    return responses::bad_request("conversation key must be one line of at most 200 bytes");
  }
  return key;
}

// A folder named by the caller: absolute and existing.
Result<fs::path, Response> folder_field(const json& body, const char* name, const fs::path& fallback) {
  // A field that is absent, null or an empty string yields the fallback; only a string naming an
  // absolute, existing directory is accepted.
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_string()) return responses::bad_request(std::string(name) + " must be a string or null");
  const fs::path folder(it->get<std::string>());
  std::error_code ec;
  if (folder.empty()) return fallback;
  if (!folder.is_absolute() || !fs::is_directory(folder, ec)) {
    return responses::bad_request(std::string(name) + " is not an existing folder");
  }
  // The path is normalized lexically, so /a/./b/../c becomes /a/c; symlinks are not resolved.
  return folder.lexically_normal();
}

// Slow work (git, bash, commands) runs off the I/O threads and answers when done.
DeferredReply later(AppContext& app, std::function<Response()> work) {
  // The work and its finish callback are copied into the task run on app.tasks; any exception
  // thrown by the work is turned into a 500 reply instead.
  return DeferredReply{[tasks = app.tasks, work = std::move(work)](auto finish) {
    tasks->run([work, finish] {
      try {
        finish(work());
      } catch (...) {
        finish(responses::error(http::status::internal_server_error, "Internal Server Error"));
      }
    });
  }};
}

json exec_answer(const kestrova::terminal::ExecResult& result) {
  // status is "timeout" or "ok", so a command that ran and failed still reports "ok" with its
  // nonzero exit_code; cwd is present only when the run reported one.
  json answer{{"status", result.timed_out ? "timeout" : "ok"},
              {"output", result.output},
              {"exit_code", result.exit_code}};
  if (result.cwd) answer["cwd"] = result.cwd->string();
  return answer;
}

server::Reply open_session(AppContext& app, const RequestContext& request) {
  auto key = conversation_key(request);
  if (!key) return std::move(key).error();
  auto body = responses::parse_json_body(request.request());
  if (!body) return std::move(body).error();
  if (!body->is_object()) return responses::bad_request("body must be a JSON object");
  if (const auto title = body->find("title");
      title != body->end() && !title->is_null() && !title->is_string()) {
    return responses::bad_request("title must be a string or null");
  }
  const auto place = place_of(app, *key);
  // cwd defaults to the place's folder, which is the project folder or the home folder.
  auto cwd = folder_field(*body, "cwd", place.folder);
  if (!cwd) return std::move(cwd).error();
  auto session = app.terminal->open_conversation_session(*key, place, *cwd);
  // Failing to open a session gives a 503 carrying the service's own message.
  if (!session) return responses::error(http::status::service_unavailable, session.error().message);
  return responses::ok({{"session_id", *session}, {"cwd", cwd->string()}});
}

server::Reply run_exec(AppContext& app, const RequestContext& request) {
  auto key = conversation_key(request);
  if (!key) return std::move(key).error();
  auto body = responses::parse_json_body(request.request());
  if (!body) return std::move(body).error();
  if (!body->is_object()) return responses::bad_request("body must be a JSON object");
  const auto command = body->find("command");
  if (command == body->end() || command->is_null()) {
    return responses::error(http::status::unprocessable_entity, "command is required");
  }
  if (!command->is_string()) return responses::bad_request("command must be a string");
  const auto text = command->get<std::string>();
  // A command of only spaces, tabs and line breaks gets 422, the same status as a missing command,
  // while a non-string command has already been given a 400.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    return responses::error(http::status::unprocessable_entity, "command is empty");
  }
  int timeout = kDefaultTimeoutSeconds;
  if (const auto it = body->find("timeout_s"); it != body->end() && !it->is_null()) {
    // For example, 3600 is accepted, while 0, 3601 or 2.5 are answered with 400.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 1 ||
        it->get<std::int64_t>() > kMaxTimeoutSeconds) {
      return responses::bad_request("timeout_s must be a whole number of seconds from 1 to 3600");
    }
    timeout = static_cast<int>(it->get<std::int64_t>());
  }
  const auto place = place_of(app, *key);
  // The same folder serves both the live path and the background path, and it is returned as cwd
  // in the live answer.
  const auto folder = app.terminal->working_folder(*key, place.folder);

  // Commands that needs_live_terminal selects are not run here. A PTY session is opened instead,
  // and the reply carries status "live", empty output, exit_code 0 and the session id for the
  // client to attach to.
  if (kestrova::terminal::needs_live_terminal(text)) {
    auto session = app.terminal->open_command_session(*key, place, folder, text);
    if (!session) return responses::error(http::status::service_unavailable, session.error().message);
    return responses::ok({{"status", "live"},
                          {"output", ""},
                          {"exit_code", 0},
                          {"cwd", folder.string()},
                          {"pty_session_id", *session}});
  }
  // Runs after this handler returns, so the key, place, folder, text and timeout are copied in;
  // only app is captured by reference and must outlive the task.
  return later(app, [&app, key = *key, place, folder, text, timeout]() -> Response {
    kestrova::terminal::ExecOptions options;
    options.cwd = folder;
    options.timeout = std::chrono::seconds(timeout);
    // Ties the run to the task pool's stopping signal rather than to the request.
    options.cancel = &app.tasks->stopping();
    auto result = kestrova::terminal::run_command(text, options);
    // Only a command that could not be run at all is answered with 409; a command that ran and
    // exited nonzero goes to the ok reply.
    if (!result) return responses::error(http::status::conflict, result.error().message);
    // When the run reports a final cwd, it is recorded for this conversation; otherwise the
    // working folder is left as it was.
    if (result->cwd) app.terminal->set_working_folder(key, place, *result->cwd);
    return responses::ok(exec_answer(*result));
  });
}

}  // namespace

void register_terminal_routes(server::Router& router, AppContext& app) {
  router.post("/api/agent/threads/{key}/pty-session",
              [&app](const RequestContext& request) { return open_session(app, request); });

  router.del("/api/agent/threads/{key}/pty-session/{session_id}",
             [&app](const RequestContext& request) -> server::Reply {
               auto key = conversation_key(request);
               if (!key) return std::move(key).error();
               const std::string id(request.path_param("session_id"));
               // close_session gets the key as well as the id, and any false result is reported as
               // 404.
               if (!app.terminal->close_session(id, *key)) {
                 return responses::error(http::status::not_found, "no such terminal session");
               }
               return responses::ok({{"closed", true}});
             });

  router.get("/api/agent/threads/{key}/pty-cwd", [&app](const RequestContext& request) -> server::Reply {
    auto key = conversation_key(request);
    if (!key) return std::move(key).error();
    const auto place = place_of(app, *key);
    return responses::ok({{"cwd", app.terminal->working_folder(*key, place.folder).string()}});
  });

  router.get("/api/agent/threads/{key}/pty-complete",
             [&app](const RequestContext& request) -> server::Reply {
               auto key = conversation_key(request);
               if (!key) return std::move(key).error();
               // partial defaults to empty, while line stays optional; the task later makes a
               // string_view of its own captured copy of line.
               const auto partial = request.query_param("partial").value_or("");
               const auto line = request.query_param("line");
               // The folder, including the database lookups in place_of, is worked out on the I/O
               // thread; only the completion itself is deferred.
               const auto folder = app.terminal->working_folder(*key, place_of(app, *key).folder);
               return later(app, [partial, line, folder]() -> Response {
                 const auto matches = kestrova::terminal::complete(
                     partial, line ? std::optional<std::string_view>(*line) : std::nullopt, folder);
                 return responses::ok({{"matches", matches}});
               });
             });

  router.post("/api/agent/threads/{key}/exec",
              [&app](const RequestContext& request) { return run_exec(app, request); });

  router.get("/api/agent/threads/{key}/git-context",
             [&app](const RequestContext& request) -> server::Reply {
               auto key = conversation_key(request);
               if (!key) return std::move(key).error();
               // As with completion, only the git query runs on the task pool.
               const auto folder = app.terminal->working_folder(*key, place_of(app, *key).folder);
               return later(app, [folder]() -> Response {
                 const auto git = kestrova::terminal::git_context(folder);
                 return responses::ok({{"branch", git.branch},
                                   {"staged", git.staged},
                                   {"modified", git.modified},
                                   {"untracked", git.untracked},
                                   {"ahead", git.ahead},
                                   {"behind", git.behind}});
               });
             });

  router.get("/api/agent/threads/{key}/git-branches",
             [&app](const RequestContext& request) -> server::Reply {
               auto key = conversation_key(request);
               if (!key) return std::move(key).error();
               const auto folder = app.terminal->working_folder(*key, place_of(app, *key).folder);
               return later(app, [folder]() -> Response {
                 return responses::ok({{"branches", kestrova::terminal::git_branches(folder)}});
               });
             });

  // Each connection gets its own TerminalSocket sharing app.terminal; the upgrade request is not
  // inspected, and sessions are reached only through the ids sent in frames.
  router.websocket("/ws/terminal", [&app](const RequestContext&) -> WebSocketAccept {
    return std::make_shared<terminal::TerminalSocket>(app.terminal);
  });
}

}  // namespace kestrova::api::terminal
