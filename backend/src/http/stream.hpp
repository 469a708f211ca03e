#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/types.hpp"

namespace kestrova {

// The writing end of a streamed answer (server-sent events), handed to the code that produces
// it. Every member is safe to call from any thread; data written from one thread arrives in order.
class StreamSink {
 public:
  virtual ~StreamSink() = default;

  // Queues bytes for the client. Returns false once the stream is over (the client went away,
  // the server is stopping, or the client reads too slowly): the producer should stop then.
  virtual bool write(std::string data) = 0;

  // Ends the answer once the queued bytes are sent. Dropping the last reference does the same.
  virtual void close() = 0;

  virtual bool is_open() const = 0;
};

// A handler's answer whose body is produced over time: the server writes `header` (chunked
// transfer encoding is added), then calls `start` on the connection's strand. `start` must not
// block; it keeps the sink (e.g. hands it to a worker thread) and writes to it later.
struct StreamReply {
  http::response<http::empty_body> header;
  std::function<void(std::shared_ptr<StreamSink>)> start;
};

}  // namespace kestrova
