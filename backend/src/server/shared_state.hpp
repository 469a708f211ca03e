#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "server/origin_policy.hpp"
#include "server/router.hpp"
#include "server/session_registry.hpp"

namespace kestrova::server {

struct Limits {
  // Large enough for requirements documents and attachments; later families that take bigger
  // uploads should stream them rather than raise this.
  std::size_t body_limit = 8 * 1024 * 1024;
  std::size_t header_limit = 16 * 1024;
  // Every read and write of a request or answer must finish within this time.
  std::chrono::seconds io_timeout{30};
  // Unsent bytes a slow client may leave queued on a stream or WebSocket before it is dropped.
  std::size_t send_queue_limit = 4 * 1024 * 1024;
  std::size_t websocket_message_limit = 1024 * 1024;
  // Connections served at once; more wait in the kernel's queue. 0: derived from the process's
  // descriptor limit at start-up (connection_limit_for).
  std::size_t max_connections = 0;
};

// How many connections fit under a descriptor limit, leaving room for the database, the
// journal, children's pipes and the like.
std::size_t connection_limit_for(std::size_t descriptor_limit);

// What every connection shares: read-only after start-up, except the thread-safe registry.
struct SharedState {
  std::shared_ptr<const Router> router;
  OriginPolicy policy;
  Limits limits;
  SessionRegistry sessions;
};

}  // namespace kestrova::server
