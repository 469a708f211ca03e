#include <chrono>
#include <cstdlib>
#include <thread>

#include "api/projects/answers.hpp"
#include "api/projects/create_request.hpp"
#include "api/projects/projects_routes.hpp"
#include "http/responses.hpp"
#include "http/sse.hpp"
#include "logging/log.hpp"
#include "projects/creation.hpp"
#include "projects/reservations.hpp"

namespace kestrova::api::projects {
namespace {

using kestrova::projects::CreateRequest;
using kestrova::projects::Reservations;

// Pause after each output line: 0 unless KESTROVA_SCAFFOLD_LINE_DELAY_MS asks for one. The scaffold
// is quick, so demos and browser journeys that want to watch the output pace it with this.
std::chrono::milliseconds line_delay() {
  const char* text = std::getenv("KESTROVA_SCAFFOLD_LINE_DELAY_MS");
  if (text == nullptr) return std::chrono::milliseconds{0};
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value <= 0) return std::chrono::milliseconds{0};
  return std::chrono::milliseconds{std::min(value, 5000L)};
}

// Runs on a task thread so that no I/O thread waits on the disk; the sink is safe to write
// from any thread. A client that leaves cancels the creation: what it made so far is removed.
// `hold` keeps the name and folder reserved until the creation is over.
void run_creation(storage::Database& db, CreateRequest request, std::shared_ptr<StreamSink> sink,
                  std::shared_ptr<Reservations::Hold> hold) {
  const auto delay = line_delay();
  auto log = [&sink, delay](const std::string& line) {
    sink->write(sse::frame("log", line));
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
  };
  log("Creating " + request.name + " at " + request.path.string());
  auto project = kestrova::projects::create_project(db, request, log, [&sink] { return !sink->is_open(); });
  if (project) {
    logging::info("kestrova-backend project " + project->slug + " created");
    sink->write(sse::frame("done", {{"project", to_json(*project)}}));
  } else {
    sink->write(sse::frame("done", {{"error", project.error().message}}));
  }
  hold.reset();
  sink->close();
}

server::Reply create_stream(api::AppContext& app, const RequestContext& request) {
  auto body = responses::parse_json_body(request.request());
  if (!body) return std::move(body).error();
  auto parsed = parse_create_request(*body);
  if (!parsed) return std::move(parsed).error();
  // Reserved before anything is checked or made: a second submit of the same creation is
  // refused here instead of racing the first for the folder.
  auto hold = kestrova::projects::creations_in_flight().reserve(parsed->slug, parsed->path);
  if (!hold) return refusal(kestrova::projects::being_created(parsed->slug, parsed->path));
  if (auto conflict = kestrova::projects::creation_conflict(app.db, *parsed)) {
    return refusal(*conflict);
  }
  return responses::event_stream([&app, create_request = std::move(*parsed),
                                  hold = std::move(hold)](std::shared_ptr<StreamSink> sink) {
    app.tasks->run([&db = app.db, create_request, sink = std::move(sink), hold] {
      run_creation(db, create_request, sink, hold);
    });
  });
}

}  // namespace

void register_create_stream_route(server::Router& router, api::AppContext& app) {
  router.post("/api/orchestrator/projects:create-stream",
              [&app](const RequestContext& request) { return create_stream(app, request); });
}

}  // namespace kestrova::api::projects
