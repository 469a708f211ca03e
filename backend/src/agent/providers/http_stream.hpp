#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/result.hpp"

// One streamed HTTP POST through libcurl. The body of a successful answer is handed over as it
// arrives; the body of a refusal is kept (in part) for its error text. The caller's stop flag
// is looked at every few milliseconds, so a stopped run lets go of the connection at once.
namespace kestrova::agent::providers {

struct HttpRequest {
  std::string url;
  // "Name: value" lines. They carry the API key: nothing here ever logs or returns them.
  std::vector<std::string> headers;
  std::string body;
};

struct StreamLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(15)};
  // Longest wait for the next byte once the request is out, before the answer starts and while
  // it streams; models keep a quiet connection alive with pings well inside this.
  std::chrono::milliseconds silence{std::chrono::seconds(90)};
};

struct HttpAnswer {
  long status = 0;
  // The server's "retry-after" (seconds) or "retry-after-ms", when it sent one.
  std::optional<std::chrono::milliseconds> retry_after;
  std::string error_body;  // the start of a refusal's body (not of a 2xx answer)
};

enum class TransportFailure {
  cancelled,          // the caller's stop flag
  connect,            // the server could not be reached, or not within the connect limit
  stalled,            // nothing arrived within the silence limit
  network,            // the connection broke
  refused_by_reader,  // the body reader asked to stop
};

struct TransportError {
  TransportFailure kind;
  std::string detail;  // libcurl's words; never holds the request's headers or body
};

// `on_body` gets the 2xx body in the pieces the network delivers; false aborts the transfer.
// `cancelled` is polled at least every 50 ms.
Result<HttpAnswer, TransportError> post_stream(const HttpRequest& request,
                                               const std::function<bool(std::string_view)>& on_body,
                                               const std::function<bool()>& cancelled,
                                               const StreamLimits& limits);

}  // namespace kestrova::agent::providers
