#include "logging/log.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova::logging {

namespace {

std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}

using TapList = std::vector<std::shared_ptr<const Tap>>;

// Taps are few and change rarely: each change publishes a new list, and info() takes a
// reference to the current one so that it can call the taps without holding a lock.
struct Taps {
  std::mutex mutex;
  std::shared_ptr<const TapList> list = std::make_shared<const TapList>();
};

Taps& taps() {
  static Taps instance;
  return instance;
}

}  // namespace

void info(std::string_view line) {
  {
    std::lock_guard lock(output_mutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  std::shared_ptr<const TapList> current;
  {
    std::lock_guard lock(taps().mutex);
    current = taps().list;
  }
  for (const auto& tap : *current) (*tap)(line);
}

std::string sanitize(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

TapHandle add_tap(Tap tap) {
  auto shared = std::make_shared<const Tap>(std::move(tap));
  std::lock_guard lock(taps().mutex);
  auto list = std::make_shared<TapList>(*taps().list);
  list->push_back(shared);
  taps().list = std::move(list);
  return TapHandle(std::move(shared));
}

void TapHandle::remove() {
  if (!tap_) return;
  std::lock_guard lock(taps().mutex);
  auto list = std::make_shared<TapList>(*taps().list);
  list->erase(std::remove(list->begin(), list->end(), tap_), list->end());
  taps().list = std::move(list);
  tap_.reset();
}

TapHandle& TapHandle::operator=(TapHandle&& other) noexcept {
  if (this != &other) {
    remove();
    tap_ = std::move(other.tap_);
  }
  return *this;
}

TapHandle::~TapHandle() {
  remove();
}

}  // namespace kestrova::logging
