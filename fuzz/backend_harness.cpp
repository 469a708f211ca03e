/*
 * Builds one in-process backend that fuzz targets drive without a socket: a temporary root holding
 * a project folder, a config, a database, a journal and a router with every route registered into
 * shared server state. Raw bytes go through answer_raw, which parses them under the server's own
 * limits and either checks the refusal a connection would send or hands the request to answer.
 * answer sends upgrades to the upgrade handler and drops requests for the skipped handlers; it
 * routes everything else through handle_request and passes each response to check_answer.
 * check_answer fails the run on a 500, a non-JSON error, a JSON error without a detail text, or an
 * answer that serialises to nothing. After each routed request ensure_project registers the fuzz
 * project again if the request removed it.
 */
#include "backend_harness.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "api/app_context.hpp"
#include "api/routes.hpp"
#include "config/config.hpp"
#include "fuzz_check.hpp"
#include "journal/journal.hpp"
#include "server/origin_policy.hpp"
#include "server/request_handler.hpp"
#include "storage/database.hpp"

namespace kestrova::fuzz {
namespace {

namespace fs = std::filesystem;

// A copy of the root path in a global, because the function given to std::atexit takes no
// arguments and so cannot capture the instance.
std::string g_root;  // removed at exit

// The empty check skips removal when no root was ever made, and the error_code overload keeps a
// failed removal at exit from throwing.
void remove_root() {
  std::error_code ec;
  if (!g_root.empty()) fs::remove_all(g_root, ec);
}

// Releases ownership so the object is never destroyed; AppContext holds references into what is
// passed here.
template <typename T>
T* keep(std::unique_ptr<T> value) {
  return value.release();  // lives until the process ends
}

}  // namespace

// The backend is built on the first call and never deleted, so nothing it owns is torn down while
// the process exits.
Backend& Backend::instance() {
  static Backend* backend = new Backend();
  return *backend;
}

Backend::Backend() {
  char pattern[] = "/tmp/kestrova-fuzz-XXXXXX";
  // mkdtemp writes the generated name into `pattern` in place, which is why it is a writable array
  // and is read back on the next line.
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  g_root = root_.string();
  std::atexit(remove_root);
  project_folder_ = root_ / "project";
  fs::create_directories(project_folder_ / "_bmad-output" / "planning-artifacts");
  {
    std::FILE* file = std::fopen((project_folder_ / "README.md").c_str(), "w");
    if (file) {
      std::fputs("# Fuzz project\n", file);
      std::fclose(file);
    }
  }
  // Every request is logged on stdout; thousands a second would drown the fuzzer's own report.
  if (!std::getenv("KESTROVA_FUZZ_LOG")) {
    std::fflush(stdout);
    // stdout is flushed first so output already buffered is not lost; if the redirect fails,
    // perror reports it and start-up continues.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("freopen");
  }
  // Children (none should start) and anything that looks for a home stay inside the temp root.
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("KESTROVA_SCRIPTED_TOKEN_DELAY_MS", "0", 1);

  // Never freed, like the database and journal: the AppContext built below refers to all three for
  // the life of the process.
  auto* config = new config::Config();
  config->data_dir = root_ / "data";
  config->app_version = "0.0.0-fuzz";
  config->port = 8005;
  fs::create_directories(config->data_dir);
  auto db = storage::Database::open(config->data_dir / storage::kDatabaseFileName,
                                    storage::app_migrations());
  // A database or journal that fails to open throws, so a harness with a broken store never
  // starts.
  if (!db) throw std::runtime_error(db.error().message);
  auto* database = keep(std::move(db.value()));
  auto journal = journal::Journal::open(config->data_dir / "logs", {});
  if (!journal) throw std::runtime_error(journal.error().message);
  auto* app = new api::AppContext{*config, *database, *journal.value()};
  journal_ = journal.value();

  auto router = std::make_shared<server::Router>();
  api::register_all_routes(*router, *app);
  state_ = std::make_shared<server::SharedState>();
  state_->router = router;
  // The port set here is the one named in the Host headers that ensure_project builds.
  state_->policy.allowed_origins = server::allowed_origins("http://127.0.0.1:5173");
  state_->policy.port = config->port;

  // Routes whose handlers start programs or make folders wherever the body says: a fuzzer must
  // not open editors, run commands or write outside its own folder. Everything else runs.
  const std::pair<http::verb, const char*> skipped[] = {
      {http::verb::post, "/api/agent/threads/x/pty-session"},
      {http::verb::post, "/api/agent/threads/x/exec"},
      {http::verb::post, "/api/orchestrator/projects/x/open-external"},
      {http::verb::post, "/api/orchestrator/projects"},
  };
  // Each skipped route is matched once, with `x` filling its path parameter, and its handler is
  // recorded. skipped() compares handlers, so every target that reaches one of these handlers is
  // dropped, whatever its ids. A route that no longer matches throws at start-up.
  for (const auto& [method, path] : skipped) {
    auto match = router->match(method, path);
    const auto* found = std::get_if<server::Router::Found>(&match);
    if (!found) throw std::runtime_error(std::string("no route for ") + path);
    skipped_handlers_.push_back(found->handler);
  }
  ensure_project();
}

bool Backend::has_route(http::verb method, std::string_view target) const {
  // The query string is cut off before matching; "/a?b" is matched as "/a".
  auto match = state_->router->match(method, target.substr(0, target.find('?')));
  return std::holds_alternative<server::Router::Found>(match);
}

bool Backend::skipped(const Request& request) const {
  const auto target = std::string_view(request.target());
  auto match = state_->router->match(request.method(), target.substr(0, target.find('?')));
  const auto* found = std::get_if<server::Router::Found>(&match);
  // A request that matches no route is not skipped, so handle_request still answers it.
  if (!found) return false;
  return std::find(skipped_handlers_.begin(), skipped_handlers_.end(), found->handler) !=
         skipped_handlers_.end();
}

// Probes the project's status through the full request pipeline and returns on 200. Otherwise it
// calls the create handler directly, which skipped() keeps fuzz inputs from reaching. 201
// (created) and 409 (already there) both count as success; any other answer throws.
void Backend::ensure_project() {
  auto probe = Request(http::verb::get,
                       "/api/orchestrator/projects/" + std::string(kProjectSlug) + "/status", 11);
  probe.set(http::field::host, "127.0.0.1:8005");
  auto reply = server::handle_request(*state_, probe);
  auto* response = std::get_if<Response>(&reply);
  if (response && response->result() == http::status::ok) return;
  // Registered through the real handler, which the fuzzer itself may not reach.
  auto create = Request(http::verb::post, "/api/orchestrator/projects", 11);
  create.set(http::field::host, "127.0.0.1:8005");
  create.set(http::field::content_type, "application/json");
  create.body() = nlohmann::json{{"name", kProjectSlug}, {"path", project_folder_.string()}}.dump();
  create.prepare_payload();
  auto match = state_->router->match(http::verb::post, "/api/orchestrator/projects");
  const auto& found = std::get<server::Router::Found>(match);
  const RequestContext context(create, "/api/orchestrator/projects", "", {});
  auto created = (*found.handler)(context);
  auto* answer = std::get_if<Response>(&created);
  if (!answer ||
      (answer->result() != http::status::created && answer->result() != http::status::conflict)) {
    throw std::runtime_error("could not register the fuzz project");
  }
}

void Backend::answer_raw(std::string_view bytes) {
  http::request_parser<http::string_body> parser;
  parser.body_limit(state_->limits.body_limit);
  parser.header_limit(static_cast<std::uint32_t>(state_->limits.header_limit));
  // Eager parsing lets one put() go on from the header into the body instead of stopping once the
  // header is done.
  parser.eager(true);
  beast::error_code ec;
  boost::asio::const_buffer buffer(bytes.data(), bytes.size());
  // need_more means the bytes end mid-message: the loop stops and clears the error, and put_eof
  // below either finishes a message that may end at end of input or reports partial_message. The
  // check on zero bytes used stops a loop that makes no progress.
  while (buffer.size() > 0 && !parser.is_done()) {
    const auto used = parser.put(buffer, ec);
    if (ec == http::error::need_more) {
      ec = {};
      break;
    }
    if (ec) break;
    buffer += used;
    if (used == 0) break;
  }
  if (!ec && !parser.is_done()) parser.put_eof(ec);
  if (ec) {
    // What the connection answers to a request it could not read whole.
    const auto* header = ec == http::error::body_limit ? &parser.get() : nullptr;
    const auto status = ec == http::error::body_limit ? http::status::payload_too_large
                        : ec == http::error::header_limit
                            ? http::status::request_header_fields_too_large
                            : http::status::bad_request;
    // Input cut short gets no answer, as a connection would go on waiting for more bytes.
    if (ec == http::error::need_more || ec == http::error::partial_message) return;  // cut short
    check_answer(server::unreadable_request(state_->policy, header, status, "malformed request"),
                 "");
    return;
  }
  auto request = parser.release();
  answer(request);
}

void Backend::answer(Request& request) {
  if (beast::websocket::is_upgrade(request)) {
    auto accept = server::handle_upgrade(*state_, request);
    // Only a refused upgrade produces a response to check.
    if (auto* refusal = std::get_if<Response>(&accept)) check_answer(*refusal, request.target());
    return;  // an accepted socket is the terminal-frames target's business
  }
  if (skipped(request)) return;
  auto reply = server::handle_request(*state_, request);
  if (auto* response = std::get_if<Response>(&reply)) {
    check_answer(*response, request.target());
    // The log line the session writes for it.
    (void)server::request_log_line(request, response->result_int());
  }
  // Runs after every routed request, because a fuzzed request may delete or move the project the
  // other inputs address.
  ensure_project();
}

void check_answer(const Response& response, std::string_view target) {
  const auto status = response.result_int();
  const auto type = response[http::field::content_type];
  const bool is_json = type.starts_with("application/json");
  // The sign-in pages are the one place that answers a browser with a page, errors included.
  const bool own_page = target.starts_with("/auth/local/") && type.starts_with("text/html");
  // The offending answer is printed before the checks, with its body capped at 400 bytes, so a
  // failing run shows what was sent.
  if (status == 500 || (status >= 400 && !is_json && !own_page)) {
    std::fprintf(stderr, "answer %u (%s) to %.*s:\n%.*s\n", status, std::string(type).c_str(),
                 static_cast<int>(target.size()), target.data(),
                 static_cast<int>(std::min<std::size_t>(response.body().size(), 400)),
                 response.body().data());
  }
  FUZZ_CHECK(status != 500, "a handler failed (500)");
  if (status >= 400) {
    FUZZ_CHECK(is_json || own_page, "an error answer that is neither JSON nor one of our pages");
  }
  if (is_json) {
    // Parsing without exceptions returns a discarded value for invalid JSON instead of throwing.
    const auto body = nlohmann::json::parse(response.body(), nullptr, false);
    FUZZ_CHECK(!body.is_discarded(), "a JSON answer whose body is not JSON");
    if (status >= 400) {
      // A text, or (a takeover refusal) an object whose `reason` is the text.
      const auto detail =
          body.is_object() ? body.value("detail", nlohmann::json()) : nlohmann::json();
      // For example {"detail":"no such file"} passes, and so does {"detail":{"reason":"busy"}};
      // {"detail":3} and a body without a detail both fail.
      FUZZ_CHECK(detail.is_string() ||
                     (detail.is_object() && detail.value("reason", nlohmann::json()).is_string()),
                 "an error answer without a detail text");
    }
  }
  // The answer as it goes on the wire.
  std::ostringstream wire;
  // Beast's stream operator writes the status line, headers and body as they would go on the wire.
  wire << response;
  FUZZ_CHECK(!wire.str().empty(), "an answer that serialises to nothing");
}

}  // namespace kestrova::fuzz
