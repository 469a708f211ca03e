#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>

#include "kestrova/result.hpp"
#include "server/shared_state.hpp"

namespace kestrova::server {

// Accepts connections and starts an HttpSession on its own strand for each. At most
// `limits.max_connections` are served at once; when accepting fails (out of descriptors), it
// pauses and retries instead of spinning.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Opens, binds and listens; a port of 0 picks a free port (see local_endpoint()).
  static Result<std::shared_ptr<Listener>> open(boost::asio::io_context& ioc,
                                                const boost::asio::ip::tcp::endpoint& endpoint);

  Listener(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor acceptor);

  boost::asio::ip::tcp::endpoint local_endpoint() const;
  void run(std::shared_ptr<SharedState> state);
  // Stops accepting; safe from any thread.
  void stop();

 private:
  void do_accept();
  void on_accept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);
  void accept_after(std::chrono::milliseconds delay);

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;  // on the acceptor's strand, like every member below
  std::shared_ptr<SharedState> state_;
  std::chrono::milliseconds backoff_{0};
  bool failing_ = false;   // accept keeps failing; logged once
  bool at_limit_ = false;  // at max_connections; logged once
};

}  // namespace kestrova::server
