#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

#include "http/types.hpp"

namespace kestrova {

// The sending end of one WebSocket connection. Safe to call from any thread.
class WebSocketChannel {
 public:
  virtual ~WebSocketChannel() = default;
  // Queues one message. Returns false once the connection is closing or the peer reads too
  // slowly; the sender should stop then.
  virtual bool send(std::string message, bool binary) = 0;
  // Bytes accepted by send() and not yet written to the peer: a producer that can wait (a
  // terminal) holds back while this is high instead of being dropped for a full queue.
  virtual std::size_t queued_bytes() const = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
};

// The endpoint side of one WebSocket connection. The server calls these on the connection's
// strand, one at a time; they must not block.
class WebSocketHandler {
 public:
  virtual ~WebSocketHandler() = default;
  virtual void on_open(std::shared_ptr<WebSocketChannel> channel) = 0;
  virtual void on_message(std::string message, bool binary) = 0;
  // Called once when the connection ends, if on_open was called.
  virtual void on_close() = 0;
};

// A WebSocket route either refuses the upgrade with an HTTP answer or takes the connection.
using WebSocketAccept = std::variant<Response, std::shared_ptr<WebSocketHandler>>;

}  // namespace kestrova
