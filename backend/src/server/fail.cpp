#include "server/fail.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <string>

#include "logging/log.hpp"

namespace kestrova::server {

namespace net = boost::asio;

void fail(boost::beast::error_code ec, char const* what) {
  // operation_aborted: we closed the socket ourselves (shutdown, handoff or end of a stream).
  // timeout: an idle keep-alive connection or a stalled peer; closing it is the remedy.
  // The rest: the peer closed or reset the connection, which browsers do all the time.
  if (ec == net::error::operation_aborted || ec == boost::beast::error::timeout ||
      ec == net::error::eof || ec == net::error::connection_reset ||
      ec == net::error::broken_pipe || ec == net::error::not_connected ||
      ec == boost::beast::http::error::end_of_stream ||
      ec == boost::beast::websocket::error::closed) {
    return;
  }
  logging::info(std::string("kestrova-backend connection error: ") + what + ": " + ec.message());
}

}  // namespace kestrova::server
