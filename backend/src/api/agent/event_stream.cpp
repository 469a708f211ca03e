/*
 * Adapts a StreamSink to the agent's RunListener, so a run's events go out as server-sent events,
 * each with its seq as the id, and the run's end closes the stream.
 */
#include "api/agent/event_stream.hpp"

#include "http/sse.hpp"

namespace kestrova::api::agent {
namespace {

class SseListener final : public kestrova::agent::RunListener {
 public:
  explicit SseListener(std::shared_ptr<StreamSink> stream) : stream_(std::move(stream)) {}

  bool send(const std::vector<const kestrova::agent::RunEvent*>& events) override {
    std::string frames;
    // A batch is joined into one write, and send returns that write's result to the run.
    for (const auto* event : events) frames += sse::frame(event->name, event->data, event->seq);
    return stream_->write(std::move(frames));
  }
  void end() override { stream_->close(); }

 private:
  std::shared_ptr<StreamSink> stream_;
};

}  // namespace

std::shared_ptr<kestrova::agent::RunListener> sse_listener(std::shared_ptr<StreamSink> stream) {
  return std::make_shared<SseListener>(std::move(stream));
}

}  // namespace kestrova::api::agent
