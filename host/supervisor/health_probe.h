#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "kestrova/result.hpp"

namespace kestrova::supervisor {

// A reusable HTTP client for the backend's health endpoint.
class HealthProbe {
 public:
  static Result<std::unique_ptr<HealthProbe>> create(std::chrono::milliseconds timeout);
  ~HealthProbe();
  HealthProbe(const HealthProbe&) = delete;
  HealthProbe& operator=(const HealthProbe&) = delete;

  // GET `url`; true when a response arrives with a status from 200 to 299.
  // The body is discarded unread.
  bool healthy(const std::string& url);

 private:
  explicit HealthProbe(void* curl);
  void* curl_;
};

}  // namespace kestrova::supervisor
