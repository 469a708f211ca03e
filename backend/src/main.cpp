// kestrova-backend: the local service behind the Kestrova UI. Takes no arguments; see
// backend/README.md for its environment.

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "api/routes.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"
#include "logging/log.hpp"
#include "projects/leftovers.hpp"
#include "server/origin_policy.hpp"
#include "server/server.hpp"
#include "storage/database.hpp"
#include "util/process_tree.hpp"

extern char** environ;

namespace {

using kestrova::logging::info;

std::string format_endpoint(const boost::asio::ip::tcp::endpoint& endpoint) {
  const auto address = endpoint.address().to_string();
  const auto host = endpoint.address().is_v6() ? "[" + address + "]" : address;
  return host + ":" + std::to_string(endpoint.port());
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

int run() {
  // Forked before any other thread exists. Whatever ends this process, the programs it started
  // end too: the watchdog kills what a crash or SIGKILL leaves behind.
  auto watchdog = kestrova::process::Watchdog::start();
  kestrova::process::adopt_orphans();
  // Our output goes to a pipe the host reads; when the reader goes away (the host exits, the
  // relay is dropped) a write must fail with EPIPE, not kill us. Children get the default back.
  std::signal(SIGPIPE, SIG_IGN);
  // Installed first, so that a signal arriving during start-up still ends in a clean exit.
  boost::asio::io_context signal_context;
  boost::asio::signal_set signals(signal_context, SIGINT, SIGTERM);
  signals.async_wait([](const boost::system::error_code&, int) {});

  auto config = kestrova::config::load(kestrova::config::process_env());
  if (!config) {
    info("kestrova-backend cannot start: " + config.error().message);
    return 1;
  }
  info("kestrova-backend " + config->app_version + " starting");

  auto data_dir = kestrova::config::ensure_data_dir(config->data_dir);
  if (!data_dir) {
    info("kestrova-backend cannot start: " + data_dir.error().message);
    return 1;
  }
  config->data_dir = data_dir.value();

  // The journal redacts the values of secret-looking variables from everything it keeps.
  auto journal = kestrova::journal::Journal::open(
      config->data_dir / "logs",
      kestrova::journal::Redactor::from_environment(environment_entries()));
  if (!journal) {
    info("kestrova-backend cannot start: " + journal.error().message);
    return 1;
  }
  const auto journal_tap = kestrova::journal::Journal::tap_logging(journal.value());
  info("kestrova-backend data dir " + config->data_dir.string());

  auto db = kestrova::storage::Database::open(
      config->data_dir / kestrova::storage::kDatabaseFileName, kestrova::storage::app_migrations());
  if (!db) {
    info("kestrova-backend cannot start: " + db.error().message);
    return 1;
  }

  auto app = std::make_unique<kestrova::api::AppContext>(
      kestrova::api::AppContext{config.value(), *db.value(), *journal.value()});
  auto router = std::make_shared<kestrova::server::Router>();
  kestrova::api::register_all_routes(*router, *app);
  kestrova::projects::sweep_leftovers(app->db, app->config.data_dir, *app->tasks);

  kestrova::server::ServerOptions options;
  options.host = config->host;
  options.port = config->port;
  options.allowed_origins = kestrova::server::allowed_origins(config->extra_origins);
  options.threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  auto server = kestrova::server::Server::start(options, std::move(router));
  if (!server) {
    info("kestrova-backend cannot start: " + server.error().message);
    return 1;
  }
  info("kestrova-backend listening on " + format_endpoint(server.value()->endpoint()));

  signal_context.run();  // returns once SIGINT or SIGTERM arrived

  info("kestrova-backend shutting down");
  if (!server.value()->shutdown()) info("kestrova-backend cut connections that did not close");
  // Runs, commands and terminals end while the server's I/O objects still exist: a producer
  // may hold one of its streams to the last.
  app.reset();
  // Anything still running (an orphan a program left, a session nobody closed) goes now.
  kestrova::process::kill_all_descendants(watchdog.pid());
  info("kestrova-backend stopped");
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    // Route registration errors (duplicate or malformed patterns) land here.
    info(std::string("kestrova-backend failed: ") + error.what());
    return 1;
  }
}
