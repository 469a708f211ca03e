#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrova {

// The value-or-error shape that the host and the backend both return across module boundaries.

// An error that crossed a module boundary: a message fit for a log line, a `detail` field or
// the UI, shown unchanged.
struct Error {
  std::string message;
};

// A value or an error. Module boundaries return this instead of throwing so that callers
// decide, at the call site, what a failure means for them.
template <class T, class E = Error>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// The value of an operation that yields nothing but may fail.
struct Done {};
using Status = Result<Done>;

}  // namespace kestrova
