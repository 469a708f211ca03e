#include "server/listener.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include "server/fail.hpp"
#include "server/http_session.hpp"

namespace kestrova::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

Result<std::shared_ptr<Listener>> Listener::open(net::io_context& ioc,
                                                 const tcp::endpoint& endpoint) {
  tcp::acceptor acceptor(net::make_strand(ioc));
  boost::beast::error_code ec;
  const auto failed = [&](const char* step) {
    return Error{std::string(step) + ": " + ec.message()};
  };
  if (acceptor.open(endpoint.protocol(), ec); ec) return failed("open");
  // Lets a restarted backend bind at once while old connections sit in TIME_WAIT.
  if (acceptor.set_option(net::socket_base::reuse_address(true), ec); ec) {
    return failed("set_option");
  }
  if (acceptor.bind(endpoint, ec); ec) return failed("bind");
  if (acceptor.listen(net::socket_base::max_listen_connections, ec); ec) return failed("listen");
  return std::make_shared<Listener>(ioc, std::move(acceptor));
}

Listener::Listener(net::io_context& ioc, tcp::acceptor acceptor)
    : ioc_(ioc), acceptor_(std::move(acceptor)) {}

tcp::endpoint Listener::local_endpoint() const {
  boost::beast::error_code ec;
  return acceptor_.local_endpoint(ec);
}

void Listener::run(std::shared_ptr<SharedState> state) {
  state_ = std::move(state);
  net::dispatch(acceptor_.get_executor(),
                boost::beast::bind_front_handler(&Listener::do_accept, shared_from_this()));
}

void Listener::stop() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::beast::error_code ec;
    self->acceptor_.close(ec);  // the pending accept ends with operation_aborted
  });
}

void Listener::do_accept() {
  // Each connection gets its own strand, so its handlers never run concurrently.
  acceptor_.async_accept(net::make_strand(ioc_), boost::beast::bind_front_handler(
                                                     &Listener::on_accept, shared_from_this()));
}

void Listener::on_accept(boost::beast::error_code ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted) return;  // stopped
  if (ec) {
    fail(ec, "accept");
  } else {
    std::make_shared<HttpSession>(std::move(socket), state_)->run();
  }
  if (acceptor_.is_open()) do_accept();
}

}  // namespace kestrova::server
