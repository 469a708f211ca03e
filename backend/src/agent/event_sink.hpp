#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace kestrova::agent {

// Where a run's events go (tokens, tool calls and results, interrupts, the budget, done),
// whatever carries them to the client. Every member is safe to call from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;

  // False once the events can go nowhere any more: the run stops producing then.
  virtual bool emit(std::string_view event, const nlohmann::json& data) = 0;

  virtual bool is_open() const = 0;

  // No more events: the answer ends once what was emitted is sent.
  virtual void close() = 0;
};

}  // namespace kestrova::agent
