#pragma once

#include <array>
#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/stream.hpp"
#include "http/types.hpp"
#include "server/shared_state.hpp"

namespace kestrova::server {

// One streamed answer (server-sent events) on a connection taken over from an HttpSession:
// writes the header, then the chunks its StreamSink receives from any thread, then the last
// chunk, and closes the connection.
//
// A producer that outpaces the client waits for room in a bounded queue (a command's output
// then waits in its pipe), so a slow reader gets everything; queued chunks go out together.
//
// Unlike request/answer sessions it must outlive gaps in which no operation is pending, so it
// holds a reference to itself until the stream ends. It ends when the producer closes the sink
// (or drops it), when a write fails or times out, when the client closes its side (a read is
// kept pending to notice that), or when the server shuts down.
class StreamSession : public Session, public std::enable_shared_from_this<StreamSession> {
 public:
  StreamSession(beast::tcp_stream&& stream, std::shared_ptr<SharedState> state, StreamReply reply);

  void run();
  void close() override;

 private:
  class Sink;

  void on_header(beast::error_code ec, std::size_t bytes);
  void watch_peer();
  bool reserve(std::size_t bytes);
  void release(std::size_t bytes);
  void enqueue(std::string chunk);
  void write_next();
  void on_write(beast::error_code ec, std::size_t bytes);
  void finish();
  void abort();
  void complete();
  void end();

  beast::tcp_stream stream_;
  beast::tcp_stream::executor_type executor_;
  std::shared_ptr<SharedState> state_;
  http::response<http::empty_body> header_;
  std::function<void(std::shared_ptr<StreamSink>)> start_;
  std::optional<http::response_serializer<http::empty_body>> serializer_;
  std::deque<std::string> queue_;  // framed chunks; the first `in_flight_` are being written
  std::size_t in_flight_ = 0;
  std::array<char, 512> peer_bytes_{};
  std::shared_ptr<StreamSession> self_;

  std::atomic<bool> open_{false};  // read by sinks on other threads
  std::mutex room_mutex_;
  std::condition_variable room_;  // signalled when queued bytes leave or the stream ends
  std::size_t queued_bytes_ = 0;  // guarded by room_mutex_
  bool writing_ = false;
  bool finishing_ = false;
  bool last_chunk_queued_ = false;
  bool ended_ = false;
};

}  // namespace kestrova::server
