#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "server/shared_state.hpp"
#include "util/result.hpp"

namespace kestrova::server {

// Accepts connections and starts an HttpSession on its own strand for each.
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

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<SharedState> state_;
};

}  // namespace kestrova::server
