#include "agent/providers/sse_framer.hpp"

namespace kestrova::agent::providers {

bool SseFramer::feed(std::string_view bytes) {
  if (overflow_) return false;
  for (const char c : bytes) {
    if (c == '\n' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      line_done();
    } else {
      line_ += c;
    }
    if (line_.size() + data_.size() > kMaxEventBytes) {
      overflow_ = true;
      return false;
    }
  }
  return true;
}

void SseFramer::line_done() {
  if (line_.empty()) {
    dispatch();
    return;
  }
  std::string_view line = line_;
  if (line.front() == ':') {  // a comment, sent to keep the connection alive
    line_.clear();
    return;
  }
  const auto colon = line.find(':');
  const auto field = line.substr(0, colon);
  std::string_view value;
  if (colon != std::string_view::npos) {
    value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    if (has_data_) data_ += '\n';
    data_ += value;
    has_data_ = true;
  } else if (field == "event") {
    event_ = value;
  }
  // "id" and "retry" concern reconnecting, which a model stream never does.
  line_.clear();
}

void SseFramer::dispatch() {
  if (has_data_) on_event_(event_.empty() ? std::string_view("message") : event_, data_);
  event_.clear();
  data_.clear();
  has_data_ = false;
}

}  // namespace kestrova::agent::providers
