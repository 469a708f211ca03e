#include "server/http_session.hpp"

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "http/responses.hpp"
#include "logging/log.hpp"
#include "http/responses.hpp"
#include "server/fail.hpp"
#include "server/peer_owner.hpp"
#include "server/request_handler.hpp"
#include "server/stream_session.hpp"
#include "server/websocket_session.hpp"

namespace kestrova::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
bool is_parse_error(beast::error_code ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}
}  // namespace

HttpSession::HttpSession(tcp::socket&& socket, std::shared_ptr<SharedState> state)
    : executor_(socket.get_executor()), stream_(std::move(socket)), state_(std::move(state)) {}

void HttpSession::run() {
  if (!state_->sessions.add(shared_from_this())) return close();
  foreign_peer_ = !peer_is_own_user(stream_.socket());
  // The socket's executor is a strand; start there so that every handler runs on it.
  net::dispatch(executor_, beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
}

void HttpSession::close() {
  net::post(executor_, [self = shared_from_this()] {
    self->awaiting_.reset();
    if (!self->handed_off_) self->stream_.close();  // pending operations end with operation_aborted
  });
}

void HttpSession::do_read() {
  // A fresh parser per request: body limits apply per message.
  parser_.emplace();
  parser_->body_limit(state_->limits.body_limit);
  parser_->header_limit(static_cast<std::uint32_t>(state_->limits.header_limit));
  stream_.expires_after(state_->limits.io_timeout);
  http::async_read(stream_, buffer_, *parser_,
                   beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
}

void HttpSession::on_read(beast::error_code ec, std::size_t) {
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return shut_down();
  if (ec && is_parse_error(ec)) return answer_unreadable(ec);
  if (ec) return fail(ec, "read");

  Request request = parser_->release();
  if (foreign_peer_) {
    // Loopback is shared by every account here; the backend acts for one of them.
    logging::info(request_log_line(request, 403) + " (another user's connection)");
    return send(responses::error(http::status::forbidden, "this backend serves only the user who started it"),
                false);
  }
  if (beast::websocket::is_upgrade(request)) return upgrade(std::move(request));

  auto reply = handle_request(*state_, request);
  if (auto* streamed = std::get_if<StreamReply>(&reply)) {
    return stream(request, std::move(*streamed));
  }
  if (auto* deferred = std::get_if<DeferredReply>(&reply)) {
    return defer(std::move(request), std::move(*deferred));
  }
  auto& response = std::get<Response>(reply);
  logging::info(request_log_line(request, response.result_int()));
  send(std::move(response), request.keep_alive());
}

void HttpSession::answer_unreadable(beast::error_code ec) {
  Response response = [&] {
    if (ec == http::error::body_limit) {
      // The header was read whole (the limit is checked against it or against the body that
      // follows it), so the Host/Origin screen still comes first.
      return unreadable_request(state_->policy, &parser_->get(), http::status::payload_too_large,
                                "request body too large");
    }
    if (ec == http::error::header_limit) {
      return unreadable_request(state_->policy, nullptr,
                                http::status::request_header_fields_too_large,
                                "request headers too large");
    }
    return unreadable_request(state_->policy, nullptr, http::status::bad_request,
                              "malformed request");
  }();
  if (ec == http::error::body_limit) {
    logging::info(request_log_line(parser_->get(), response.result_int()));
  }
  // The rest of the message is still unread, so the connection cannot be reused.
  send(std::move(response), false);
}

void HttpSession::upgrade(Request request) {
  auto accept = handle_upgrade(*state_, request);
  if (auto* refusal = std::get_if<Response>(&accept)) {
    logging::info(request_log_line(request, refusal->result_int()));
    return send(std::move(*refusal), false);
  }
  logging::info(request_log_line(request, 101));
  handed_off_ = true;
  std::make_shared<WebSocketSession>(std::move(stream_), state_,
                                     std::get<std::shared_ptr<WebSocketHandler>>(std::move(accept)))
      ->run(std::move(request));
}

void HttpSession::stream(const Request& request, StreamReply reply) {
  logging::info(request_log_line(request, reply.header.result_int()));
  handed_off_ = true;
  std::make_shared<StreamSession>(std::move(stream_), state_, std::move(reply))->run();
}

void HttpSession::defer(Request request, DeferredReply reply) {
  auto waiting = std::make_shared<Request>(std::move(request));
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // No read is pending meanwhile, so the connection's deadline does not run against the worker.
  // The worker holds only a weak reference: a connection the server closed is not revived.
  awaiting_ = shared_from_this();
  auto answer = [weak = weak_from_this(), waiting, finished](Response response) {
    if (finished->exchange(true)) return;
    const auto self = weak.lock();
    if (!self) return;
    net::post(self->executor_, [self, waiting, response = std::move(response)]() mutable {
      if (!self->awaiting_) return;  // closed while the worker ran
      self->awaiting_.reset();
      add_cors_headers(response, *waiting, self->state_->policy);
      logging::info(request_log_line(*waiting, response.result_int()));
      self->send(std::move(response), waiting->keep_alive());
    });
  };
  // A worker that drops its `finish` without calling it (it threw) still answers: the last copy
  // going away sends a 500 instead of leaving the caller waiting for ever.
  const std::shared_ptr<void> unanswered(nullptr, [answer](void*) noexcept {
    try {
      answer(responses::error(http::status::internal_server_error, "Internal Server Error"));
    } catch (...) {
      // Out of memory while answering: the connection waits until the server closes it.
    }
  });
  reply.start([answer, unanswered](Response response) { answer(std::move(response)); });
}

void HttpSession::send(Response response, bool keep_alive) {
  response.keep_alive(keep_alive);
  response_ = std::move(response);
  stream_.expires_after(state_->limits.io_timeout);
  http::async_write(stream_, *response_,
                    beast::bind_front_handler(&HttpSession::on_write, shared_from_this()));
}

void HttpSession::on_write(beast::error_code ec, std::size_t) {
  if (ec) return fail(ec, "write");
  const bool close_after = response_->need_eof();
  response_.reset();
  if (close_after) return shut_down();
  do_read();
}

void HttpSession::shut_down() {
  // Half-close so that the peer reads the whole answer before it sees the end of the stream.
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  // Nothing to do on error: the connection is over either way.
}

}  // namespace kestrova::server
