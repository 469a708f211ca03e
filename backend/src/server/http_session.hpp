#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>

#include "http/types.hpp"
#include "server/shared_state.hpp"

namespace kestrova::server {

// One HTTP/1.1 connection: reads a request, answers it, reads the next (keep-alive), one at a
// time. A WebSocket upgrade hands the socket to a WebSocketSession and a streamed answer hands
// it to a StreamSession; this object then goes away.
class HttpSession : public Session, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<SharedState> state);

  void run();
  void close() override;

 private:
  void do_read();
  void on_read(beast::error_code ec, std::size_t bytes);
  void answer_unreadable(beast::error_code ec);
  void upgrade(Request request);
  void stream(const Request& request, StreamReply reply);
  void defer(Request request, DeferredReply reply);
  void send(Response response, bool keep_alive);
  void on_write(beast::error_code ec, std::size_t bytes);
  void shut_down();

  // Kept apart from stream_ because close() may run after stream_ was handed off.
  beast::tcp_stream::executor_type executor_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<SharedState> state_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<Response> response_;  // the answer being written
  bool handed_off_ = false;           // stream_ was moved to another session
  bool foreign_peer_ = false;         // another account's process: every request is refused
  // Keeps this session alive while a deferred answer is awaited; cleared when the answer comes
  // or the server closes the connection, so a late answer finds nothing to write to.
  std::shared_ptr<HttpSession> awaiting_;
};

}  // namespace kestrova::server
