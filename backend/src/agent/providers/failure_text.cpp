#include "agent/providers/failure_text.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace kestrova::agent::providers {
namespace {

constexpr std::size_t kMaxQuoted = 300;
constexpr const char* kSettings = "Settings → Models";

// The message of an error body in either protocol's shape ({"error": {"message"}}), else the
// body itself when it is short text.
std::string message_of(std::string_view body) {
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_object()) {
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object()) {
      const auto message = error->find("message");
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
    if (error != parsed.end() && error->is_string()) return error->get<std::string>();
    const auto message = parsed.find("message");
    if (message != parsed.end() && message->is_string()) return message->get<std::string>();
    return "";
  }
  return std::string(body.substr(0, kMaxQuoted));
}

bool contains_folded(std::string_view text, std::string_view needle) {
  const auto it =
      std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  return it != text.end();
}

bool about_context(std::string_view message) {
  for (const char* sign : {"context length", "context_length", "context window", "too long",
                           "maximum context", "too many tokens", "prompt is too long"}) {
    if (contains_folded(message, sign)) return true;
  }
  return false;
}

std::string with_quote(std::string text, const std::string& quote) {
  if (quote.empty()) return text;
  return text + " The server said: \"" + quote + "\"";
}

bool key_like_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '*' ||
         c == '.';
}

}  // namespace

std::string scrubbed(std::string_view text, std::string_view key) {
  std::string out(text);
  if (key.size() >= 4) {
    for (auto at = out.find(key); at != std::string::npos; at = out.find(key, at)) {
      out.replace(at, key.size(), "[redacted]");
    }
  }
  // Servers quote keys back half-masked ("sk-proj-****abcd"): whatever starts like a key goes.
  for (const std::string_view prefix : {"sk-", "sk_", "key-"}) {
    for (auto at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
      if (at > 0 && key_like_char(out[at - 1])) continue;
      auto end = at;
      while (end < out.size() && key_like_char(out[end])) ++end;
      out.replace(at, end - at, "[redacted]");
    }
  }
  for (auto& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  if (out.size() > kMaxQuoted) {
    out.resize(kMaxQuoted);
    // Not in the middle of a UTF-8 sequence.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    out += "…";
  }
  return out;
}

std::string status_failure(const Endpoint& endpoint, long status, std::string_view body) {
  const auto name = service_name(endpoint);
  const auto code = " (" + std::to_string(status) + ").";
  const auto quote = scrubbed(message_of(body), endpoint.key);
  const bool azure = endpoint.protocol == Protocol::azure;
  switch (status) {
    case 401:
      // The server's words may quote the key: they are left out.
      return "The " + name + " API key was refused" + code + " Paste a valid key in " + kSettings +
             ".";
    case 403:
      return with_quote("The " + name + " API key may not use this model" + code +
                            " Check the key's permissions, or choose another model in " +
                            kSettings + ".",
                        quote);
    case 404:
      if (azure) {
        return "The Azure OpenAI deployment \"" + scrubbed(endpoint.model, endpoint.key) +
               "\" was not found" + code + " Check the deployment name and the endpoint in " +
               kSettings + ".";
      }
      return "The model \"" + scrubbed(endpoint.model, endpoint.key) + "\" is unknown to " + name +
             code + " Choose another model in " + kSettings + ".";
    case 408:
    case 504:
      return "The " + name + " API timed out" + code + " Try again in a moment.";
    case 413:
      return "The conversation is too large for " + name + code +
             " Reset the conversation to start with a shorter one.";
    case 429:
      return with_quote("The " + name + " API is limiting requests" + code +
                            " Wait a minute and try again, or check your plan's limits.",
                        quote);
    default:
      break;
  }
  if (status == 400 && about_context(quote)) {
    return "The conversation no longer fits the model's context window" + code +
           " Reset the conversation, or choose a model with a larger context in " + kSettings + ".";
  }
  if (status >= 500) {
    return with_quote("The " + name + " API is unavailable" + code + " Try again in a few minutes.",
                      quote);
  }
  return with_quote("The " + name + " API refused the request" + code, quote);
}

std::string transport_failure(const Endpoint& endpoint, const TransportError& error,
                              std::chrono::milliseconds silence) {
  const auto name = service_name(endpoint);
  switch (error.kind) {
    case TransportFailure::connect:
      return "Cannot reach the " + name + " API (" + scrubbed(error.detail, endpoint.key) +
             "). Check your network connection and the model server's address.";
    case TransportFailure::stalled:
      return "The " + name + " API stopped answering: nothing came for " +
             std::to_string(std::max<long long>(1, silence.count() / 1000)) +
             " s. Try again in a moment.";
    case TransportFailure::refused_by_reader:
      return "The " + name + " API sent an answer that could not be read. Try again.";
    case TransportFailure::cancelled:
      return "Stopped.";
    case TransportFailure::network:
      break;
  }
  return "The connection to the " + name + " API broke (" + scrubbed(error.detail, endpoint.key) +
         "). Try again.";
}

std::string stream_failure(const Endpoint& endpoint, StreamEnd end, std::string_view problem) {
  const auto name = service_name(endpoint);
  switch (end) {
    case StreamEnd::refused:
      return "The " + name + " API stopped with an error: " + scrubbed(problem, endpoint.key) +
             ". Try again in a moment.";
    case StreamEnd::malformed:
      return "The " + name + " API sent " + scrubbed(problem, endpoint.key) +
             "; the answer was dropped. Try again.";
    case StreamEnd::cut:
    case StreamEnd::complete:
      break;
  }
  return "The " + name + " API's answer was cut off before its end; it was dropped. Try again.";
}

std::string service_name(const Endpoint& endpoint) {
  switch (endpoint.protocol) {
    case Protocol::anthropic:
      return "Anthropic";
    case Protocol::azure:
      return "Azure OpenAI";
    case Protocol::openai:
      break;
  }
  return endpoint.base_url.empty() || endpoint.base_url == kOpenAiBaseUrl ? "OpenAI"
                                                                          : "OpenAI-compatible";
}

}  // namespace kestrova::agent::providers
