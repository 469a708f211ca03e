#include "agent/run_channel.hpp"

#include <algorithm>

#include "util/json.hpp"

namespace kestrova::agent {

RunChannel::RunChannel(std::string run_id, std::size_t messages_before, ChannelLimits limits)
    : run_id_(std::move(run_id)), messages_before_(messages_before), limits_(limits) {}

bool RunChannel::emit(std::string_view event, const nlohmann::json& data) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  kept_.push_back({++last_seq_, std::string(event), dump_json(data)});
  const auto& added = kept_.back();
  kept_bytes_ += added.name.size() + added.data.size();
  // The newest event is always kept, however large: a client attaching now still gets it.
  while (kept_.size() > 1 && (kept_.size() > limits_.events || kept_bytes_ > limits_.bytes)) {
    kept_bytes_ -= kept_.front().name.size() + kept_.front().data.size();
    kept_.pop_front();
  }
  const std::vector<const RunEvent*> batch{&added};
  std::erase_if(listeners_, [&](const auto& listener) { return !listener->send(batch); });
  return true;
}

bool RunChannel::is_open() const {
  std::lock_guard lock(mutex_);
  return !closed_;
}

void RunChannel::close() {
  std::vector<std::shared_ptr<RunListener>> ending;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ending.swap(listeners_);
  }
  for (const auto& listener : ending) listener->end();
}

bool RunChannel::keeps_after(std::uint64_t after) const {
  std::lock_guard lock(mutex_);
  return kept_.empty() || after + 1 >= kept_.front().seq;
}

RunChannel::Attached RunChannel::attach(const std::shared_ptr<RunListener>& listener,
                                        std::uint64_t after,
                                        const std::optional<RunEvent>& greeting) {
  std::unique_lock lock(mutex_);
  if (!kept_.empty() && after + 1 < kept_.front().seq) return Attached::too_late;
  // One batch: a client's first write may be as large as it takes.
  std::vector<const RunEvent*> batch;
  if (greeting) batch.push_back(&*greeting);
  for (const auto& event : kept_) {
    if (event.seq > after) batch.push_back(&event);
  }
  const bool sent = batch.empty() || listener->send(batch);
  if (closed_ || !sent) {
    lock.unlock();
    listener->end();
    return Attached::ended;
  }
  listeners_.push_back(listener);
  return Attached::following;
}

}  // namespace kestrova::agent
