#include "server/stream_session.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <vector>

#include "http/sse.hpp"
#include "logging/log.hpp"
#include "server/fail.hpp"
#include "server/io_thread.hpp"

namespace kestrova::server {

namespace net = boost::asio;

using sse::kLastChunk;

// Chunks handed to the socket in one write.
constexpr std::size_t kMaxGather = 256;

class StreamSession::Sink final : public StreamSink {
 public:
  explicit Sink(std::weak_ptr<StreamSession> session) : session_(std::move(session)) {}
  ~Sink() override { close(); }

  bool write(std::string data) override {
    auto session = session_.lock();
    if (!session || !session->open_) return false;
    if (data.empty()) return true;  // an empty chunk would end the body
    auto chunk = sse::chunk(data);
    if (!session->reserve(chunk.size())) return false;
    net::post(session->executor_, [session, chunk = std::move(chunk)]() mutable {
      session->enqueue(std::move(chunk));
    });
    return true;
  }

  void close() override {
    if (auto session = session_.lock()) {
      net::post(session->executor_, [session] { session->finish(); });
    }
  }

  bool is_open() const override {
    const auto session = session_.lock();
    return session && session->open_;
  }

 private:
  std::weak_ptr<StreamSession> session_;
};

StreamSession::StreamSession(beast::tcp_stream&& stream, std::shared_ptr<SharedState> state,
                             StreamReply reply)
    : stream_(std::move(stream)),
      executor_(stream_.get_executor()),
      state_(std::move(state)),
      header_(std::move(reply.header)),
      start_(std::move(reply.start)) {}

void StreamSession::run() {
  if (!state_->sessions.add(shared_from_this())) return abort();
  self_ = shared_from_this();
  header_.chunked(true);
  // The stream ends with the connection: a client that wants more opens a new one.
  header_.keep_alive(false);
  serializer_.emplace(header_);
  stream_.expires_after(state_->limits.io_timeout);
  http::async_write_header(
      stream_, *serializer_,
      beast::bind_front_handler(&StreamSession::on_header, shared_from_this()));
}

void StreamSession::close() {
  net::post(executor_, [self = shared_from_this()] { self->abort(); });
}

void StreamSession::on_header(beast::error_code ec, std::size_t) {
  if (ec) {
    fail(ec, "stream header");
    return abort();
  }
  if (ended_) return;
  open_ = true;
  // Gaps between events may be long; each chunk write sets its own deadline instead.
  stream_.expires_never();
  watch_peer();
  auto start = std::move(start_);
  if (!start) return finish();
  try {
    start(std::make_shared<Sink>(weak_from_this()));
  } catch (...) {
    logging::info("kestrova-backend stream producer failed to start");
    abort();
  }
}

void StreamSession::watch_peer() {
  // The client sends nothing during a stream; this read completes only when it closes the
  // connection (or misbehaves), and either way the stream is over.
  stream_.async_read_some(
      net::buffer(peer_bytes_),
      [self = shared_from_this()](beast::error_code, std::size_t) { self->abort(); });
}

bool StreamSession::reserve(std::size_t bytes) {
  const auto limit = state_->limits.send_queue_limit;
  std::unique_lock lock(room_mutex_);
  // One chunk larger than the whole queue still goes, alone.
  const auto fits = [&] { return queued_bytes_ == 0 || queued_bytes_ + bytes <= limit; };
  if (!fits()) {
    // A producer on an I/O thread cannot wait: the thread it blocks may be the one that
    // would make room. Elsewhere the wait is bounded by the write deadline, which ends a
    // stream whose client stopped reading (and wakes us).
    const bool room =
        !io_thread::is_current() &&
        room_.wait_for(lock, 2 * state_->limits.io_timeout, [&] { return !open_ || fits(); });
    if (!room) {
      lock.unlock();
      logging::info("kestrova-backend stream dropped: the client reads too slowly");
      open_ = false;
      net::post(executor_, [self = shared_from_this()] { self->abort(); });
      return false;
    }
  }
  if (!open_) return false;
  queued_bytes_ += bytes;
  return true;
}

void StreamSession::release(std::size_t bytes) {
  {
    std::lock_guard lock(room_mutex_);
    queued_bytes_ -= bytes;
  }
  room_.notify_all();
}

void StreamSession::enqueue(std::string chunk) {
  if (ended_ || finishing_) {
    release(chunk.size());
    return;
  }
  queue_.push_back(std::move(chunk));
  write_next();
}

void StreamSession::write_next() {
  if (writing_ || ended_) return;
  if (queue_.empty()) {
    if (!finishing_) return;
    if (last_chunk_queued_) return complete();
    last_chunk_queued_ = true;
    queue_.emplace_back(kLastChunk);
    std::lock_guard lock(room_mutex_);
    queued_bytes_ += kLastChunk.size();
  }
  writing_ = true;
  in_flight_ = std::min(queue_.size(), kMaxGather);
  std::vector<net::const_buffer> buffers;
  buffers.reserve(in_flight_);
  for (std::size_t i = 0; i < in_flight_; ++i) buffers.push_back(net::buffer(queue_[i]));
  // Only the write gets this deadline: the peer watch is already pending with none.
  stream_.expires_after(state_->limits.io_timeout);
  net::async_write(stream_, buffers,
                   beast::bind_front_handler(&StreamSession::on_write, shared_from_this()));
}

void StreamSession::on_write(beast::error_code ec, std::size_t) {
  writing_ = false;
  if (ec) {
    fail(ec, "stream write");
    return abort();
  }
  std::size_t sent = 0;
  for (; in_flight_ > 0; --in_flight_) {
    sent += queue_.front().size();
    queue_.pop_front();
  }
  release(sent);
  write_next();
}

void StreamSession::finish() {
  if (ended_) return;
  finishing_ = true;
  write_next();
}

void StreamSession::abort() {
  if (ended_) return;
  stream_.close();  // pending operations end with operation_aborted
  end();
}

void StreamSession::complete() {
  beast::error_code ec;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
  // A failed half-close changes nothing: the connection is closed next anyway.
  stream_.close();
  end();
}

void StreamSession::end() {
  ended_ = true;
  {
    std::lock_guard lock(room_mutex_);
    open_ = false;
  }
  room_.notify_all();
  // The queue stays: a write in flight may still point into it until its handler runs.
  self_.reset();
}

}  // namespace kestrova::server
