/*
 * Checks the PUT bodies for project settings, turns them into a ProjectSetting, and writes
 * settings back as JSON. The generic form takes a provider and a config object of texts; the llm
 * form takes a provider and a fixed set of flat fields. Both first refuse unknown members, then
 * need a non-empty string provider. When there is no setting, each JSON function returns a fixed
 * empty shape.
 */
#include "api/integrations/setting_request.hpp"

#include <algorithm>
#include <array>

namespace kestrova::api::integrations {
namespace {

using kestrova::integrations::ProjectSetting;
using nlohmann::json;

// The only members accepted in an llm body besides provider; they are copied into config in this
// order.
constexpr std::array kLlmFields = {"deployment", "model", "endpoint", "endpoint_secret_name",
                                   "api_version"};

constexpr const char* kProviderRule = "provider must be a provider id";

// A missing, non-string or empty provider all give nullopt, and so all get the same kProviderRule
// error.
std::optional<std::string> provider_of(const json& body) {
  const auto provider = body.find("provider");
  if (provider == body.end() || !provider->is_string() || provider->get<std::string>().empty()) {
    return std::nullopt;
  }
  return provider->get<std::string>();
}

}  // namespace

Result<ProjectSetting, std::string> setting_from_body(const json& body) {
  if (!body.is_object()) return std::string("request body must be a JSON object");
  for (const auto& [member, value] : body.items()) {
    if (member != "provider" && member != "config") {
      // The member name is cut to 64 bytes and dumped as a JSON string, so it appears quoted and
      // escaped in the message.
      return "unknown member " + json(member.substr(0, 64)).dump();
    }
  }
  auto provider = provider_of(body);
  if (!provider) return std::string(kProviderRule);
  ProjectSetting setting{std::move(*provider), {}};
  const auto config = body.find("config");
  // An absent or null config gives a setting with an empty config.
  if (config == body.end() || config->is_null()) return setting;
  if (!config->is_object()) return std::string("config must be an object of texts");
  for (const auto& [name, value] : config->items()) {
    // Null values are skipped, but empty strings are kept. The llm form drops empty texts instead.
    if (value.is_null()) continue;
    if (!value.is_string()) return "config." + name + " must be a text";
    setting.config[name] = value.get<std::string>();
  }
  return setting;
}

Result<ProjectSetting, std::string> llm_setting_from_body(const json& body) {
  if (!body.is_object()) return std::string("request body must be a JSON object");
  for (const auto& [member, value] : body.items()) {
    if (member == "provider") continue;
    if (std::find(kLlmFields.begin(), kLlmFields.end(), member) == kLlmFields.end()) {
      return "unknown member " + json(member.substr(0, 64)).dump();
    }
    // provider is skipped above, so its type is checked only by provider_of.
    if (!value.is_null() && !value.is_string()) return member + " must be a text or null";
  }
  auto provider = provider_of(body);
  if (!provider) return std::string(kProviderRule);
  ProjectSetting setting{std::move(*provider), {}};
  for (const auto* field : kLlmFields) {
    const auto value = body.find(field);
    // Absent, null and empty fields are all left out of config, so {"model": ""} stores no model.
    if (value != body.end() && value->is_string() && !value->get<std::string>().empty()) {
      setting.config[field] = value->get<std::string>();
    }
  }
  return setting;
}

json setting_json(const std::optional<ProjectSetting>& setting) {
  // With no setting, provider is null and config is an empty object.
  if (!setting) return {{"provider", nullptr}, {"config", json::object()}};
  json config = json::object();
  for (const auto& [name, value] : setting->config) config[name] = value;
  return {{"provider", setting->provider}, {"config", std::move(config)}};
}

json llm_setting_json(const std::optional<ProjectSetting>& setting) {
  if (!setting) return {{"configured", false}, {"config", json::object()}};
  // The llm form puts the provider inside config, next to the stored fields.
  json config{{"provider", setting->provider}};
  for (const auto& [name, value] : setting->config) config[name] = value;
  return {{"configured", true}, {"config", std::move(config)}};
}

}  // namespace kestrova::api::integrations
