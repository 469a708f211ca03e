/*
 * Starts and stops the HTTP/WebSocket server. start resolves the listen address, opens the
 * Listener and fills the SharedState that every connection reads: the router, an origin policy
 * with the real bound port, and the limits. It then starts the listener and the I/O threads on one
 * io_context. shutdown stops accepting, closes all sessions and waits for the threads, which count
 * themselves down under mutex_ as they leave run_io.
 */
#include "server/server.hpp"

#include <sys/resource.h>

#include <boost/asio/ip/address.hpp>

#include "logging/log.hpp"
#include "server/io_thread.hpp"
#include "server/listener.hpp"

namespace kestrova::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

Result<std::unique_ptr<Server>> Server::start(const ServerOptions& options,
                                              std::shared_ptr<const Router> router) {
  boost::system::error_code ec;
  // "localhost" binds IPv4 loopback only; any other name that is not an IP literal gives an error.
  const auto address = options.host == "localhost" ? net::ip::make_address_v4("127.0.0.1")
                                                   : net::ip::make_address(options.host, ec);
  if (ec) return Error{"invalid listen address \"" + options.host + "\""};

  // The Server is built before the listener opens because the Listener needs its io_context. If
  // opening fails, the returned error drops the Server, and its shutdown then finds no listener.
  auto server = std::make_unique<Server>(Key{});
  auto listener = Listener::open(server->ioc_, tcp::endpoint(address, options.port));
  if (!listener) {
    return Error{"cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " +
                 listener.error().message};
  }
  server->listener_ = std::move(listener.value());
  server->endpoint_ = server->listener_->local_endpoint();

  server->state_ = std::make_shared<SharedState>();
  server->state_->router = std::move(router);
  // The port comes from the bound endpoint, so with port 0 the Host check expects the port the
  // system actually chose.
  server->state_->policy = OriginPolicy{options.allowed_origins, server->endpoint_.port()};
  server->state_->limits = options.limits;
  if (auto& limit = server->state_->limits.max_connections; limit == 0) {
    rlimit descriptors{};
    const bool known =
        ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY;
    // A max_connections of 0 is derived from the soft descriptor limit, or from 1024 when that
    // limit cannot be read or is unlimited.
    limit = connection_limit_for(known ? descriptors.rlim_cur : 1024);
  }

  // The listener runs before the threads start, which gives the io_context work; without work,
  // ioc_.run() would return at once.
  server->listener_->run(server->state_);
  const unsigned threads = std::max(1u, options.threads);
  // running_ is set before any thread starts, so a thread that leaves early counts down from the
  // full number.
  server->running_ = threads;
  for (unsigned i = 0; i < threads; ++i) {
    // Threads hold a raw pointer; the destructor's shutdown joins them before the members go away.
    server->threads_.emplace_back([raw = server.get()] { raw->run_io(); });
  }
  return server;
}

Server::~Server() {
  shutdown();
}

void Server::run_io() {
  io_thread::mark();
  // run() is restarted after an exception so the thread keeps serving; the loop ends only when
  // run() returns normally.
  for (;;) {
    try {
      ioc_.run();
      break;
    } catch (...) {
      // Handlers catch what endpoints throw; anything reaching here is a bug in the server
      // core. Keep serving rather than take the whole backend down.
      logging::info("kestrova-backend error: unexpected exception in the I/O loop");
    }
  }
  // The count is decremented and notified under mutex_, so shutdown's predicate wait cannot miss
  // the last thread leaving.
  std::lock_guard lock(mutex_);
  --running_;
  idle_.notify_all();
}

bool Server::shutdown(std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(mutex_);
    // A second call returns true at once, even when the first one had to cut connections.
    if (stopped_) return true;
    stopped_ = true;
  }
  if (!listener_) return true;  // start() failed before serving
  listener_->stop();
  state_->sessions.close_all();
  // With the acceptor and every connection closed, the io_context runs out of work and the
  // threads return on their own.
  bool drained;
  {
    std::unique_lock lock(mutex_);
    drained = idle_.wait_for(lock, grace, [this] { return running_ == 0; });
  }
  // stop() makes every run() return even with work still pending, so the joins below can finish.
  if (!drained) ioc_.stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  return drained;
}

}  // namespace kestrova::server
