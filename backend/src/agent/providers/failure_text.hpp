#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "agent/providers/endpoint.hpp"
#include "agent/providers/http_stream.hpp"
#include "agent/providers/model_reply.hpp"

// What the user reads when a model cannot answer: what happened and what to do about it. No
// text here ever holds the key, even when the server quoted it back.
namespace kestrova::agent::providers {

// A refusal with this HTTP status and (the start of) its body.
std::string status_failure(const Endpoint& endpoint, long status, std::string_view body);

std::string transport_failure(const Endpoint& endpoint, const TransportError& error,
                              std::chrono::milliseconds silence);

// A 2xx answer that did not end well.
std::string stream_failure(const Endpoint& endpoint, StreamEnd end, std::string_view problem);

// `text` without the key and without anything shaped like one, on one line, not too long.
std::string scrubbed(std::string_view text, std::string_view key);

}  // namespace kestrova::agent::providers
