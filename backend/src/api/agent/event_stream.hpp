#pragma once

#include <memory>

#include "agent/run_channel.hpp"
#include "http/stream.hpp"

namespace kestrova::api::agent {

// A client following a run, as server-sent events (each with its number as the id) on a
// streamed answer, which ends with the run.
std::shared_ptr<kestrova::agent::RunListener> sse_listener(std::shared_ptr<StreamSink> stream);

}  // namespace kestrova::api::agent
