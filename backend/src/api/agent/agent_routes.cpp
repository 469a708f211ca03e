/*
 * Registers the agent's HTTP endpoints: starting and resuming runs as event streams, attaching to
 * a run in progress, history, status, reset, stop and the agent settings. Each thread-scoped
 * request is turned into a ThreadKey of project slug ("" when there is none) and thread id, and
 * the agent runtime in AppContext does the work. The runtime's RuntimeError refusals become JSON
 * answers through status_of and refusal. A run is prepared before any stream opens, so its
 * refusals still arrive as plain status codes; only the prepared run is handed to the streamed
 * answer, which starts it with an SSE listener.
 */
#include "api/agent/agent_routes.hpp"

#include <algorithm>
#include <charconv>

#include "agent/settings.hpp"
#include "api/agent/agent_requests.hpp"
#include "api/agent/event_stream.hpp"
#include "http/responses.hpp"
#include "http/sse.hpp"
#include "logging/log.hpp"
#include "projects/project_store.hpp"

namespace kestrova::api::agent {
namespace {

using kestrova::agent::Refusal;
using kestrova::agent::RuntimeError;
using nlohmann::json;

// Maps a refusal kind to an HTTP status; unavailable falls through to the 500 after the switch.
http::status status_of(Refusal kind) {
  switch (kind) {
    case Refusal::invalid:
      return http::status::bad_request;
    case Refusal::unprocessable:
      return http::status::unprocessable_entity;
    case Refusal::not_signed_in:
      return http::status::unauthorized;
    case Refusal::forbidden:
      return http::status::forbidden;
    case Refusal::not_found:
      return http::status::not_found;
    case Refusal::conflict:
      return http::status::conflict;
    case Refusal::unavailable:
      break;
  }
  return http::status::internal_server_error;
}

// {"detail", "code"} and whatever else the refusal tells the client (the interrupt open now).
Response refusal(const RuntimeError& error) {
  // The refusal's extra object is the base, so "detail" and "code" overwrite fields of the same
  // name in it; an extra that is not an object is dropped.
  auto body = error.extra.is_object() ? error.extra : json::object();
  body["detail"] = error.message;
  // An empty code is left out rather than sent as "".
  if (!error.code.empty()) body["code"] = error.code;
  return responses::json(status_of(error.kind), body);
}

// The key of the thread a request names: `project_id` from the query ("" without one).
Result<kestrova::agent::ThreadKey, Response> thread_key(const RequestContext& request,
                                                        std::string_view thread_id) {
  // Checked before the key is built, so a bad id gives 400 and never reaches the runtime.
  if (!agent::valid_thread_id(thread_id)) {
    return responses::bad_request("thread id must be one line of at most 200 bytes");
  }
  // Without a project_id query parameter the project part is "", the same form start_run uses for
  // a run with no project, so both name the same thread.
  return kestrova::agent::ThreadKey{request.query_param("project_id").value_or(""),
                                    std::string(thread_id)};
}

// Builds a RunRequest from a chat or resume body and asks the runtime to prepare it. When a
// project is named, it also adds the project's root, its description and two recording callbacks.
// It then returns a streamed answer that starts the prepared run once the stream is open. Failures
// of parsing, of the project lookup or of prepare come back as plain JSON answers.
server::Reply start_run(AppContext& app, const RequestContext& request, agent::Expect expect) {
  auto fields = agent::parse_run(request.body(), expect);
  if (!fields) return std::move(fields).error();
  kestrova::agent::RunRequest run;
  // Same key form as thread_key: "" stands for no project.
  run.key = {fields->project_id.value_or(""), fields->thread_id};
  run.language = fields->language;
  if (fields->project_id) {
    // Two levels of failure: the outer result fails when the registry can't be read (500), and an
    // empty inner optional means no project has that slug (404).
    auto project = kestrova::projects::find(app.db, *fields->project_id);
    if (!project) {
      return responses::error(http::status::internal_server_error, "project registry unavailable");
    }
    if (!*project) return responses::error(http::status::not_found, "project not found");
    const auto& found = **project;
    run.project_root = std::filesystem::path(found.local_path);
    // The third field is true only for origin "cloned" or "adopted"; any other origin gives false.
    run.project = {found.name, found.description.value_or(""),
                   found.origin == "cloned" || found.origin == "adopted"};
    // The project list's phase and age follow the agent's gates and writes.
    run.record_phase = [&db = app.db, slug = found.slug](const std::string& phase,
                                                          const std::string& status) {
      // The callbacks hold the database by reference and the slug by copy, relying on AppContext
      // living as long as the server. A failed write is only logged, so the run goes on.
      if (!kestrova::projects::set_phase(db, slug, phase, status)) {
        logging::info("kestrova-backend could not record a phase of project " +
                      logging::sanitize(slug));
      }
    };
    // Marks the project as changed after an agent write, with the same log-only handling of
    // failure.
    run.record_change = [&db = app.db, slug = found.slug] {
      if (!kestrova::projects::touch(db, slug)) {
        logging::info("kestrova-backend could not record a change of project " +
                      logging::sanitize(slug));
      }
    };
  }
  if (expect == agent::Expect::chat) {
    // Relies on parse_run having filled text for chat and resume_value for resume; the optional is
    // dereferenced without a check.
    run.input = std::move(*fields->text);
  } else {
    run.input = std::move(*fields->resume_value);
  }
  // prepare runs before the stream opens, so its refusals reach the client as status codes through
  // refusal.
  auto pending = app.agent->prepare(std::move(run));
  if (!pending) return refusal(pending.error());
  // The run starts only inside the stream callback, with the sink wrapped as an SSE listener. The
  // lambda holds the runtime's shared_ptr and the prepared run.
  return responses::event_stream(
      [agent = app.agent, pending = std::move(pending.value())](std::shared_ptr<StreamSink> sink) {
        agent->start(pending, sse_listener(std::move(sink)));
      });
}

// Follows the thread's run in progress from the event after `after` (0: from its start).
server::Reply attach_run(AppContext& app, const RequestContext& request) {
  auto key = thread_key(request, request.path_param("thread_id"));
  if (!key) return std::move(key).error();
  // after defaults to 0, meaning from the run's start, and an empty value also means 0. Otherwise
  // the whole text must parse as an unsigned number: "12" passes, while "12a" or "-1" gives 422.
  std::uint64_t after = 0;
  if (const auto text = request.query_param("after"); text && !text->empty()) {
    const auto* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, after);
    if (ec != std::errc() || ptr != end) {
      return responses::error(http::status::unprocessable_entity,
                              "after must be the number of an event");
    }
  }
  // With no run in progress for the key the answer is 404, even if the thread exists.
  auto channel = app.agent->running(*key);
  if (!channel) return responses::error(http::status::not_found, "no run in progress");
  // When the events after `after` are no longer all held, the answer is 410 and the client
  // rebuilds from the history.
  if (!channel->keeps_after(after)) {
    return responses::error(http::status::gone,
                            "this reply is no longer kept in full: its history has it");
  }
  // Sent first with number 0; it tells the client which run it joined and how many messages came
  // before it.
  kestrova::agent::RunEvent greeting{
      0, "attached",
      json{{"run", channel->run_id()}, {"messages_before", channel->messages_before()}}.dump()};
  return responses::event_stream([channel, after, greeting = std::move(greeting)](
                                     std::shared_ptr<StreamSink> sink) {
    // Dropped since the check above: the client rebuilds from the history instead.
    if (channel->attach(sse_listener(sink), after, greeting) ==
        kestrova::agent::RunChannel::Attached::too_late) {
      // The answer is already a stream at this point, so the failure goes out as an SSE error
      // event with code events_dropped, and the sink is then closed.
      sink->write(sse::frame("error", json{{"message", "this reply is no longer kept in full"},
                                           {"code", "events_dropped"}}));
      sink->close();
    }
  });
}

// Defaults to 50 and caps values at 1000 (for example, 5000 gives 1000). Text that does not parse
// fully, such as "abc" or "10x", keeps 50, and "0" gives 0.
std::size_t tail_param(const RequestContext& request) {
  const auto text = request.query_param("tail");
  std::size_t tail = 50;
  if (text) {
    std::size_t value = 0;
    const auto* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec == std::errc() && ptr == end) tail = std::min<std::size_t>(value, 1000);
  }
  return tail;
}

// A provider's key counts as present when the backend's environment or the secret store holds it.
kestrova::agent::settings::HasVariable key_lookup(AppContext& app) {
  // The stored names are read once per call; if the store can't list them, the lookup falls back
  // to the environment alone.
  auto stored = app.secret_store->names();
  auto names = stored ? std::move(stored.value()) : std::vector<std::string>{};
  return [names = std::move(names), env = kestrova::agent::settings::process_has_variable()](
             std::string_view name) {
    // The lambda owns its copy of the names, so it stays usable after key_lookup returns.
    return env(name) || std::find(names.begin(), names.end(), name) != names.end();
  };
}

// GET loads the settings and reports which provider keys are present; POST applies a JSON body and
// answers with the updated settings.
void register_settings_routes(server::Router& router, AppContext& app) {
  router.get("/api/agent/settings", [&app](const RequestContext&) -> server::Reply {
    auto settings = kestrova::agent::settings::load(app.db);
    if (!settings) {
      return responses::error(http::status::internal_server_error, "settings unavailable");
    }
    return responses::ok(kestrova::agent::settings::to_json(*settings, key_lookup(app)));
  });
  router.post("/api/agent/settings", [&app](const RequestContext& request) -> server::Reply {
    auto body = responses::parse_json_body(request.request());
    if (!body) return std::move(body).error();
    auto updated = kestrova::agent::settings::update(app.db, *body);
    if (!updated) {
      const auto& error = updated.error();
      // invalid marks a bad body (422 with its message), while storage failures give 500 with a
      // fixed message.
      if (error.invalid) {
        return responses::error(http::status::unprocessable_entity, error.message);
      }
      return responses::error(http::status::internal_server_error, "settings unavailable");
    }
    logging::info("kestrova-backend agent settings changed");
    return responses::ok(kestrova::agent::settings::to_json(*updated, key_lookup(app)));
  });
}

}  // namespace

void register_agent_routes(server::Router& router, AppContext& app) {
  router.post("/api/agent/chat", [&app](const RequestContext& request) {
    return start_run(app, request, agent::Expect::chat);
  });
  router.post("/api/agent/resume", [&app](const RequestContext& request) {
    return start_run(app, request, agent::Expect::resume);
  });
  router.get("/api/agent/history", [&app](const RequestContext& request) -> server::Reply {
    const auto thread_id = request.query_param("thread_id");
    // A missing or empty thread_id gives 422 here, before thread_key's own check, which would give
    // 400.
    if (!thread_id || thread_id->empty()) {
      return responses::error(http::status::unprocessable_entity, "thread_id required");
    }
    auto key = thread_key(request, *thread_id);
    if (!key) return std::move(key).error();
    auto history = app.agent->history(*key);
    if (!history) return refusal(history.error());
    return responses::ok(*history);
  });
  router.del("/api/agent/threads/{id}", [&app](const RequestContext& request) -> server::Reply {
    auto key = thread_key(request, request.path_param("id"));
    if (!key) return std::move(key).error();
    auto reset = app.agent->reset(*key);
    if (!reset) return refusal(reset.error());
    return responses::ok({{"ok", true}});
  });
  router.get("/api/agent/attach/{thread_id}", [&app](const RequestContext& request) {
    return attach_run(app, request);
  });
  router.post("/api/agent/stop/{thread_id}", [&app](const RequestContext& request) -> server::Reply {
    auto key = thread_key(request, request.path_param("thread_id"));
    if (!key) return std::move(key).error();
    // stop's result is reported as "stopped"; this route has no refusal path apart from a bad key.
    return responses::ok({{"stopped", app.agent->stop(*key)}});
  });
  router.get("/api/agent/status/{id}", [&app](const RequestContext& request) -> server::Reply {
    auto key = thread_key(request, request.path_param("id"));
    if (!key) return std::move(key).error();
    // tail_param bounds how much the status answer includes, from 0 up to 1000.
    auto status = app.agent->status(*key, tail_param(request));
    if (!status) return refusal(status.error());
    return responses::ok(*status);
  });
  register_settings_routes(router, app);
}

}  // namespace kestrova::api::agent
