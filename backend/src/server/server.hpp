#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrova/result.hpp"
#include "server/router.hpp"
#include "server/shared_state.hpp"

namespace kestrova::server {

class Listener;

struct ServerOptions {
  std::string host = "127.0.0.1";  // an IP address, or "localhost"
  std::uint16_t port = 0;          // 0 picks a free port
  std::vector<std::string> allowed_origins;
  Limits limits;
  unsigned threads = 2;
};

// The HTTP/WebSocket server: a listener plus I/O threads over one io_context.
class Server {
 public:
  // Binds and starts serving on background threads; an error when the address is invalid or
  // the port cannot be bound.
  static Result<std::unique_ptr<Server>> start(const ServerOptions& options,
                                               std::shared_ptr<const Router> router);

  struct Key {
    explicit Key() = default;
  };
  explicit Server(Key) {}  // use start()
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The address actually bound, with the real port when 0 was asked for.
  const boost::asio::ip::tcp::endpoint& endpoint() const { return endpoint_; }

  // Stops accepting, closes every connection and waits for the I/O threads. Connections that
  // do not wind down within `grace` are cut. Returns false when they had to be cut.
  // Producers still holding a StreamSink or WebSocketChannel must stop before the Server is
  // destroyed: their writes report false from now on.
  bool shutdown(std::chrono::milliseconds grace = std::chrono::seconds(2));

 private:
  void run_io();

  boost::asio::io_context ioc_;
  std::shared_ptr<SharedState> state_;
  std::shared_ptr<Listener> listener_;
  boost::asio::ip::tcp::endpoint endpoint_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable idle_;
  unsigned running_ = 0;
  bool stopped_ = false;
};

}  // namespace kestrova::server
