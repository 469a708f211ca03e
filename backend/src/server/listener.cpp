#include "server/listener.hpp"

#include <fcntl.h>

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <string>

#include "logging/log.hpp"
#include "server/http_session.hpp"

namespace kestrova::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kFirstBackoff{50};
constexpr milliseconds kMaxBackoff{1000};
constexpr milliseconds kLimitRecheck{50};

// Children are started with only stdin, stdout and stderr, but a socket should not depend on
// every spawn site remembering that.
void close_on_exec(int fd) {
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

std::size_t connection_limit_for(std::size_t descriptor_limit) {
  const auto reserve = std::max<std::size_t>(64, descriptor_limit / 4);
  if (descriptor_limit <= 2 * reserve) return std::max<std::size_t>(8, descriptor_limit / 2);
  return std::min<std::size_t>(descriptor_limit - reserve, 4096);
}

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
  close_on_exec(acceptor.native_handle());
  return std::make_shared<Listener>(ioc, std::move(acceptor));
}

Listener::Listener(net::io_context& ioc, tcp::acceptor acceptor)
    : ioc_(ioc), acceptor_(std::move(acceptor)), retry_(acceptor_.get_executor()) {}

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
    self->retry_.cancel();
  });
}

void Listener::accept_after(milliseconds delay) {
  retry_.expires_after(delay);
  retry_.async_wait([self = shared_from_this()](boost::beast::error_code ec) {
    if (!ec && self->acceptor_.is_open()) self->do_accept();
  });
}

void Listener::do_accept() {
  const auto limit = state_->limits.max_connections;
  if (limit > 0 && state_->sessions.live() >= limit) {
    // Further connections wait in the kernel's queue until one of ours ends.
    if (!at_limit_) {
      logging::info("kestrova-backend connection limit reached (" + std::to_string(limit) +
                    " open); new connections wait");
      at_limit_ = true;
    }
    return accept_after(kLimitRecheck);
  }
  if (at_limit_) {
    logging::info("kestrova-backend below the connection limit again");
    at_limit_ = false;
  }
  // Each connection gets its own strand, so its handlers never run concurrently.
  acceptor_.async_accept(net::make_strand(ioc_), boost::beast::bind_front_handler(
                                                     &Listener::on_accept, shared_from_this()));
}

void Listener::on_accept(boost::beast::error_code ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted) return;  // stopped
  if (ec) {
    // Out of descriptors or memory the waiting connection stays queued and accept fails again
    // at once: retrying straight away would spin and flood the log.
    if (!failing_) {
      logging::info("kestrova-backend cannot accept connections: " + ec.message() + "; retrying");
      failing_ = true;
    }
    backoff_ = backoff_.count() == 0 ? kFirstBackoff : std::min(backoff_ * 2, kMaxBackoff);
    if (acceptor_.is_open()) accept_after(backoff_);
    return;
  }
  if (failing_) {
    logging::info("kestrova-backend accepts connections again");
    failing_ = false;
  }
  backoff_ = milliseconds(0);
  close_on_exec(socket.native_handle());
  std::make_shared<HttpSession>(std::move(socket), state_)->run();
  if (acceptor_.is_open()) do_accept();
}

}  // namespace kestrova::server
