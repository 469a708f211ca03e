#pragma once

namespace kestrova::server::io_thread {

// The server's I/O threads mark themselves: code that may block on a client (a producer
// waiting for a slow reader to make room) must never do so on the thread that would make it.
void mark();
bool is_current();

}  // namespace kestrova::server::io_thread
