#pragma once

#include <functional>

#include "http/types.hpp"

namespace kestrova {

// A handler's answer that is ready later (a clone, a conversion): the server calls `start` on
// the connection's strand with `finish`. `start` must return quickly and hand `finish` to the
// worker, which calls it once, from any thread, with the answer. The connection waits without
// holding an I/O thread.
struct DeferredReply {
  std::function<void(std::function<void(Response)> finish)> start;
};

}  // namespace kestrova
