#pragma once

#include <string>

// Where a model answers and how it is addressed.
namespace kestrova::agent::providers {

enum class Protocol {
  anthropic,  // Messages API
  openai,     // Chat Completions, at api.openai.com or any compatible server
  azure,      // Chat Completions of an Azure OpenAI deployment
};

struct Endpoint {
  Protocol protocol = Protocol::openai;
  std::string provider;     // the settings' id: "anthropic", "openai", "azure-openai"
  std::string base_url;     // Azure: the resource's endpoint
  std::string key;          // may be empty for a local server
  std::string model;        // Azure: the deployment
  std::string api_version;  // Azure only
};

inline constexpr const char* kAnthropicBaseUrl = "https://api.anthropic.com";
inline constexpr const char* kOpenAiBaseUrl = "https://api.openai.com/v1";
inline constexpr const char* kAzureApiVersion = "2024-10-21";

// How error texts name the service: "Anthropic", "OpenAI", "Azure OpenAI", or "The model
// server at <base url>" for a compatible server of the user's own.
std::string service_name(const Endpoint& endpoint);

}  // namespace kestrova::agent::providers
