/*
 * Runs one WebSocket connection on its stream's executor. run registers the session and starts the
 * handshake, on_accept hands the handler a Channel and starts the read loop, and each message read
 * goes to the handler. Channel::send may be called from any thread: it adds the message's size to
 * the atomic queued_bytes_ and posts the message to the executor, where enqueue and write_next
 * send queue_ one message at a time. request_close stops new sends, and write_next sends the close
 * frame once the queue drains; the read that then fails reports the end to the handler once,
 * through notify_closed.
 */
#include "server/websocket_session.hpp"

#include <boost/asio/post.hpp>

#include "logging/log.hpp"
#include "server/fail.hpp"

namespace kestrova::server {

namespace net = boost::asio;
namespace websocket = beast::websocket;

class WebSocketSession::Channel final : public WebSocketChannel {
 public:
  explicit Channel(std::weak_ptr<WebSocketSession> session) : session_(std::move(session)) {}

  bool send(std::string message, bool binary) override {
    auto session = session_.lock();
    if (!session || !session->open_) return false;
    // fetch_add returns the old total, so adding the size again gives the total with this message;
    // with the default 4 MiB limit, 3.5 MiB queued plus a 1 MiB message makes 4.5 MiB, which is
    // over.
    const auto queued = session->queued_bytes_.fetch_add(message.size()) + message.size();
    if (queued > session->state_->limits.send_queue_limit) {
      // Clearing open_ here makes every later send fail at once, on any thread, before the posted
      // close has run.
      session->open_ = false;
      logging::info("kestrova-backend WebSocket dropped: the client reads too slowly");
      net::post(session->executor_,
                [session] { session->request_close(websocket::close_code::policy_error); });
      return false;
    }
    net::post(session->executor_, [session, out = Outgoing{std::move(message), binary}]() mutable {
      session->enqueue(std::move(out));
    });
    return true;
  }

  std::size_t queued_bytes() const override {
    const auto session = session_.lock();
    return session ? session->queued_bytes_.load() : 0;
  }

  void close() override {
    if (auto session = session_.lock()) {
      net::post(session->executor_,
                [session] { session->request_close(websocket::close_code::normal); });
    }
  }

  bool is_open() const override {
    const auto session = session_.lock();
    return session && session->open_;
  }

 private:
  std::weak_ptr<WebSocketSession> session_;
};

WebSocketSession::WebSocketSession(beast::tcp_stream&& stream, std::shared_ptr<SharedState> state,
                                   std::shared_ptr<WebSocketHandler> handler)
    : ws_(std::move(stream)),
      executor_(ws_.get_executor()),
      state_(std::move(state)),
      handler_(std::move(handler)) {}

void WebSocketSession::run(Request upgrade_request) {
  if (!state_->sessions.add(shared_from_this())) {
    beast::get_lowest_layer(ws_).close();
    return;
  }
  // The WebSocket stream keeps its own handshake and idle timeouts (with pings); the TCP
  // stream's must be off or it would cut idle but healthy connections.
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(state_->limits.websocket_message_limit);
  ws_.async_accept(upgrade_request,
                   beast::bind_front_handler(&WebSocketSession::on_accept, shared_from_this()));
}

void WebSocketSession::close() {
  net::post(executor_, [self = shared_from_this()] {
    self->request_close(websocket::close_code::going_away);
  });
}

void WebSocketSession::on_accept(beast::error_code ec) {
  if (ec) return fail(ec, "websocket accept");
  // opened_ tells request_close and notify_closed that the handshake finished; open_ is the flag
  // that channels check.
  opened_ = true;
  open_ = true;
  try {
    handler_->on_open(std::make_shared<Channel>(weak_from_this()));
  } catch (...) {
    logging::info("kestrova-backend WebSocket handler failed to open");
    request_close(websocket::close_code::internal_error);
  }
  // The read starts even when on_open threw, so the connection's end still arrives through
  // on_read.
  do_read();
}

void WebSocketSession::do_read() {
  ws_.async_read(buffer_,
                 beast::bind_front_handler(&WebSocketSession::on_read, shared_from_this()));
}

void WebSocketSession::on_read(beast::error_code ec, std::size_t) {
  if (ec) {
    fail(ec, "websocket read");
    open_ = false;
    // No new read starts after an error, so the read loop ends here; this is the path by which
    // every end of the connection reaches the handler.
    return notify_closed();
  }
  auto message = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  // After a close was requested, messages are still read until the peer's close arrives, but they
  // are no longer passed on.
  if (open_) {
    try {
      handler_->on_message(std::move(message), ws_.got_binary());
    } catch (...) {
      logging::info("kestrova-backend WebSocket handler failed on a message");
      request_close(websocket::close_code::internal_error);
    }
  }
  do_read();
}

void WebSocketSession::enqueue(Outgoing message) {
  // A message posted before the close was requested but run after it is dropped; its bytes still
  // come off the counter that Channel::send raised.
  if (!open_ || close_requested_) {
    queued_bytes_ -= message.data.size();
    return;
  }
  queue_.push_back(std::move(message));
  write_next();
}

void WebSocketSession::write_next() {
  if (writing_ || closing_) return;
  if (queue_.empty()) {
    if (!close_requested_) return;
    // A close frame may not overlap a write, so it waits for the queue to drain.
    closing_ = true;
    ws_.async_close(close_code_,
                    beast::bind_front_handler(&WebSocketSession::on_close, shared_from_this()));
    return;
  }
  writing_ = true;
  // The text or binary mode is set just before each write because it applies to the next message
  // written.
  ws_.text(!queue_.front().binary);
  ws_.async_write(net::buffer(queue_.front().data),
                  beast::bind_front_handler(&WebSocketSession::on_write, shared_from_this()));
}

void WebSocketSession::on_write(beast::error_code ec, std::size_t) {
  writing_ = false;
  if (ec) {
    fail(ec, "websocket write");
    open_ = false;
    // The read still pending fails next and reports the end to the handler.
    beast::get_lowest_layer(ws_).close();
    return;
  }
  // The front entry is popped only after its write completes, because the write reads from its
  // buffer until then.
  queued_bytes_ -= queue_.front().data.size();
  queue_.pop_front();
  write_next();
}

void WebSocketSession::request_close(websocket::close_code code) {
  // Only the first request's code is used, so a later going_away from shutdown does not replace an
  // earlier policy_error or internal_error.
  if (close_requested_) return;
  open_ = false;
  if (!opened_) {
    // Still in the handshake: there is no WebSocket to close politely yet.
    beast::get_lowest_layer(ws_).close();
    return;
  }
  close_requested_ = true;
  close_code_ = code;
  write_next();
}

void WebSocketSession::on_close(beast::error_code ec) {
  if (ec) fail(ec, "websocket close");
  // The pending read ends with websocket::error::closed and reports the end to the handler.
}

void WebSocketSession::notify_closed() {
  // Runs at most once, and only after the handshake finished, so the handler never gets on_close
  // without on_open having been called.
  if (!opened_ || closed_notified_) return;
  closed_notified_ = true;
  try {
    handler_->on_close();
  } catch (...) {
    logging::info("kestrova-backend WebSocket handler failed on close");
  }
}

}  // namespace kestrova::server
