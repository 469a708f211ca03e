#include <curl/curl.h>

#include <memory>

#include "agent/providers/wire_request.hpp"

namespace kestrova::agent::providers {
namespace {

using nlohmann::json;

std::string text_of(const json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : "";
}

json messages_of(const std::string& system, const json& conversation) {
  auto messages = json::array({{{"role", "system"}, {"content", system}}});
  for (const auto& entry : conversation) {
    const auto role = text_of(entry, "role");
    if (role == "user") {
      messages.push_back({{"role", "user"}, {"content", text_of(entry, "text")}});
    } else if (role == "tool") {
      messages.push_back({{"role", "tool"},
                          {"tool_call_id", text_of(entry, "tool_call_id")},
                          {"content", text_of(entry, "content")}});
    } else if (role == "assistant") {
      const auto text = text_of(entry, "text");
      json message{{"role", "assistant"}, {"content", text.empty() ? json() : json(text)}};
      auto calls = json::array();
      for (const auto& call : entry.value("tool_calls", json::array())) {
        // Arguments the model garbled were answered with a tool error; they go back as "{}" so
        // that the request itself stays readable for a strict server.
        auto arguments = text_of(call, "arguments");
        if (!json::parse(arguments, nullptr, false).is_object()) arguments = "{}";
        calls.push_back(
            {{"id", text_of(call, "id")},
             {"type", "function"},
             {"function", {{"name", text_of(call, "name")}, {"arguments", arguments}}}});
      }
      if (!calls.empty()) message["tool_calls"] = std::move(calls);
      messages.push_back(std::move(message));
    }
  }
  return messages;
}

std::string trimmed_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string escaped(const std::string& text) {
  std::unique_ptr<char, decltype(&curl_free)> out(
      curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size())), curl_free);
  return out ? std::string(out.get()) : std::string();
}

}  // namespace

HttpRequest openai_request(const Endpoint& endpoint, const ModelRequest& request) {
  auto tools = json::array();
  for (const auto& tool : request.tools) {
    tools.push_back({{"type", "function"},
                     {"function",
                      {{"name", tool.at("name")},
                       {"description", tool.at("description")},
                       {"parameters", tool.at("parameters")}}}});
  }
  json body{{"stream", true},
            {"stream_options", {{"include_usage", true}}},
            {"messages", messages_of(request.system, request.conversation)}};
  if (!tools.empty()) body["tools"] = std::move(tools);
  HttpRequest http;
  http.headers = {"Content-Type: application/json", "Accept: text/event-stream"};
  if (endpoint.protocol == Protocol::azure) {
    // The deployment picks the model.
    http.url = trimmed_base(endpoint.base_url) + "/openai/deployments/" + escaped(endpoint.model) +
               "/chat/completions?api-version=" +
               escaped(endpoint.api_version.empty() ? kAzureApiVersion : endpoint.api_version);
    if (!endpoint.key.empty()) http.headers.push_back("api-key: " + endpoint.key);
  } else {
    body["model"] = endpoint.model;
    http.url = trimmed_base(endpoint.base_url.empty() ? kOpenAiBaseUrl : endpoint.base_url) +
               "/chat/completions";
    if (!endpoint.key.empty()) http.headers.push_back("Authorization: Bearer " + endpoint.key);
  }
  http.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return http;
}

}  // namespace kestrova::agent::providers
