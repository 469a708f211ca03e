#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrova::logging {

// Writes one line to stdout and flushes it: the desktop host relays our output line by line,
// so a line must never sit in a buffer. Safe to call from any thread. Every tap then gets a copy.
//
// Never pass request bodies, headers or query strings here: they may carry secrets.
void info(std::string_view line);

// Replaces control characters so that outside input cannot forge extra log lines.
std::string sanitize(std::string_view text);

// Receives a copy of every line written by info() (the journal keeps one). Called on the
// logging thread after the line is out, outside any logging lock; it must be thread-safe and
// must not call info() itself. It should own what it uses (capture a shared_ptr): a line being
// logged while the tap is removed may still reach it.
using Tap = std::function<void(std::string_view line)>;

// Keeps a tap installed for as long as it lives.
class TapHandle {
 public:
  TapHandle() = default;
  TapHandle(TapHandle&& other) noexcept = default;
  TapHandle& operator=(TapHandle&& other) noexcept;
  TapHandle(const TapHandle&) = delete;
  TapHandle& operator=(const TapHandle&) = delete;
  ~TapHandle();

 private:
  friend TapHandle add_tap(Tap tap);
  explicit TapHandle(std::shared_ptr<const Tap> tap) : tap_(std::move(tap)) {}
  void remove();

  std::shared_ptr<const Tap> tap_;
};

[[nodiscard]] TapHandle add_tap(Tap tap);

}  // namespace kestrova::logging
