#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Server-sent events as a model API streams them, read from chunks cut anywhere: a line ending
// (CR, LF or CRLF) may be split between two chunks, as may a UTF-8 sequence or a field name.
namespace kestrova::agent::providers {

class SseFramer {
 public:
  // Called once per complete event: its type ("message" when the event names none) and its data,
  // the data lines joined with "\n".
  using OnEvent = std::function<void(std::string_view event, std::string_view data)>;

  // An event larger than this is refused: no model sends one, and a broken server must not
  // make us buffer without end.
  static constexpr std::size_t kMaxEventBytes = 16 * 1024 * 1024;

  explicit SseFramer(OnEvent on_event) : on_event_(std::move(on_event)) {}

  // False once an event outgrew kMaxEventBytes; everything after that is ignored.
  bool feed(std::string_view bytes);

  // Whether bytes of an event that was not finished by a blank line are still held: a stream
  // that ends here was cut off mid-event.
  bool mid_event() const { return !line_.empty() || has_data_ || !event_.empty(); }

 private:
  void line_done();
  void dispatch();

  OnEvent on_event_;
  std::string line_;
  std::string event_;
  std::string data_;
  bool has_data_ = false;
  bool after_cr_ = false;  // the last byte was CR: an LF right after it ends nothing more
  bool overflow_ = false;
};

}  // namespace kestrova::agent::providers
