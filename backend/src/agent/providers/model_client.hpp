#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "agent/providers/endpoint.hpp"
#include "agent/providers/http_stream.hpp"
#include "agent/providers/model_reply.hpp"
#include "agent/providers/wire_request.hpp"
#include "kestrova/result.hpp"

// Asks a model for its next answer and streams it in: the request in the endpoint's protocol,
// retries while nothing has been shown yet, the answer parsed whole or not at all.
namespace kestrova::agent::providers {

struct ClientOptions {
  StreamLimits limits;
  int attempts = 4;                              // the first try and three retries
  std::chrono::milliseconds first_backoff{500};  // doubled at each retry
  // A server that asks for a longer wait than this is not waited for.
  std::chrono::milliseconds longest_wait{std::chrono::seconds(60)};
};

struct ModelFailure {
  bool stopped = false;  // the run was stopped: nothing to tell the user
  std::string message;   // what the user reads
};

// `listener.on_text` gets the answer's text as it arrives; `stopped` is polled while waiting.
Result<ModelReply, ModelFailure> ask_model(const Endpoint& endpoint, const ModelRequest& request,
                                           const ReplyListener& listener,
                                           const std::function<bool()>& stopped,
                                           const ClientOptions& options);

}  // namespace kestrova::agent::providers
