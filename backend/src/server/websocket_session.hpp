#pragma once

#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <string>

#include "http/types.hpp"
#include "http/websocket.hpp"
#include "server/shared_state.hpp"

namespace kestrova::server {

// One WebSocket connection, taken over from an HttpSession after the upgrade request passed the
// Host/Origin screen and matched a route. Reads messages into the route's handler and writes
// what the handler sends through its channel, one write at a time from a bounded queue.
class WebSocketSession : public Session, public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(beast::tcp_stream&& stream, std::shared_ptr<SharedState> state,
                   std::shared_ptr<WebSocketHandler> handler);

  void run(Request upgrade_request);
  void close() override;

 private:
  class Channel;
  struct Outgoing {
    std::string data;
    bool binary;
  };

  void on_accept(beast::error_code ec);
  void do_read();
  void on_read(beast::error_code ec, std::size_t bytes);
  void enqueue(Outgoing message);
  void write_next();
  void on_write(beast::error_code ec, std::size_t bytes);
  void request_close(beast::websocket::close_code code);
  void on_close(beast::error_code ec);
  void notify_closed();

  beast::websocket::stream<beast::tcp_stream> ws_;
  beast::tcp_stream::executor_type executor_;
  std::shared_ptr<SharedState> state_;
  std::shared_ptr<WebSocketHandler> handler_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> queue_;  // the front one may be in flight

  std::atomic<bool> open_{false};  // read by channels on other threads
  std::atomic<std::size_t> queued_bytes_{0};
  bool writing_ = false;
  bool close_requested_ = false;
  beast::websocket::close_code close_code_ = beast::websocket::close_code::normal;
  bool closing_ = false;
  bool opened_ = false;
  bool closed_notified_ = false;
};

}  // namespace kestrova::server
