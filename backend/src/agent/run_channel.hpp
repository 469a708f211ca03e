#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/event_sink.hpp"

namespace kestrova::agent {

// One event of a run, numbered from 1 in the order the run emitted it.
struct RunEvent {
  std::uint64_t seq = 0;  // 0: not one of the run's events (the greeting of an attach)
  std::string name;
  std::string data;  // one line of JSON
};

// A client following a run. Called under the channel's lock, so it must not block for long
// (a streamed answer only queues the bytes).
class RunListener {
 public:
  virtual ~RunListener() = default;
  // False once the client is gone: it is detached then.
  virtual bool send(const std::vector<const RunEvent*>& events) = 0;
  // The run is over: nothing more comes.
  virtual void end() = 0;
};

struct ChannelLimits {
  std::size_t events = 20000;
  std::size_t bytes = 16u << 20;
};

// Where a run's events go: each is numbered, kept (the newest, within the limits) for clients
// that attach later, and forwarded to every client attached now. The run does not depend on its
// clients: it goes on when they all leave.
class RunChannel final : public EventSink {
 public:
  RunChannel(std::string run_id, std::size_t messages_before, ChannelLimits limits = {});

  bool emit(std::string_view event, const nlohmann::json& data) override;
  bool is_open() const override;
  void close() override;

  enum class Attached { following, ended, too_late };

  // Sends `listener` first `greeting` (when given), then every kept event after `after`, then
  // each new one until the run ends. `too_late`: events after `after` were dropped already, and
  // nothing is sent. `ended`: the run is over (or the client left at once); what it emitted was sent, and end()
  // called.
  Attached attach(const std::shared_ptr<RunListener>& listener, std::uint64_t after,
                  const std::optional<RunEvent>& greeting = std::nullopt);

  // Whether every event after `after` is still kept.
  bool keeps_after(std::uint64_t after) const;

  const std::string& run_id() const { return run_id_; }
  // How many messages of the thread's history precede what this run adds.
  std::size_t messages_before() const { return messages_before_; }

 private:
  const std::string run_id_;
  const std::size_t messages_before_;
  const ChannelLimits limits_;
  mutable std::mutex mutex_;
  std::deque<RunEvent> kept_;
  std::size_t kept_bytes_ = 0;
  std::uint64_t last_seq_ = 0;
  bool closed_ = false;
  std::vector<std::shared_ptr<RunListener>> listeners_;
};

}  // namespace kestrova::agent
