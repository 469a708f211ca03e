#include "agent/provider_choice.hpp"

#include <cstdlib>

#include "agent/model/model_provider.hpp"
#include "agent/scripted/provider.hpp"
#include "logging/log.hpp"

namespace kestrova::agent {
namespace {

std::optional<std::string> from_environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

constexpr const char* kProviderVariable = "KESTROVA_AGENT_PROVIDER";

}  // namespace

std::optional<providers::Endpoint> chosen_endpoint(const settings::AgentSettings& settings,
                                                   const ValueOf& value_of) {
  auto chosen = settings;
  // The environment may name a model provider for every run, whatever the settings say.
  if (const auto forced = from_environment(kProviderVariable); forced && *forced != "scripted") {
    chosen.provider = *forced;
  }
  const auto main = settings::main_model(chosen);
  providers::Endpoint endpoint;
  endpoint.provider = main.provider;
  endpoint.model = main.model;
  endpoint.key = value_of(main.key_variable).value_or("");
  if (main.provider == "anthropic") {
    endpoint.protocol = providers::Protocol::anthropic;
    endpoint.base_url = value_of("KESTROVA_ANTHROPIC_BASE_URL").value_or("");
    if (endpoint.key.empty()) return std::nullopt;
  } else if (main.provider == "azure-openai") {
    endpoint.protocol = providers::Protocol::azure;
    endpoint.base_url = value_of("AZURE_OPENAI_ENDPOINT").value_or("");
    endpoint.api_version = value_of("KESTROVA_AZURE_OPENAI_API_VERSION").value_or("");
    if (endpoint.key.empty() || endpoint.base_url.empty()) return std::nullopt;
  } else {
    endpoint.protocol = providers::Protocol::openai;
    endpoint.base_url = value_of("KESTROVA_OPENAI_BASE_URL").value_or("");
    // A server of the user's own (Ollama, llama.cpp) needs no key.
    if (endpoint.key.empty() && endpoint.base_url.empty()) return std::nullopt;
  }
  return endpoint;
}

std::optional<providers::Endpoint> chosen_endpoint(const settings::AgentSettings& settings,
                                                   const integrations::ProjectSetting& project_model,
                                                   const ValueOf& value_of) {
  auto chosen = settings;
  chosen.provider = project_model.provider;
  const auto given = [&project_model](const char* field) -> std::optional<std::string> {
    const auto found = project_model.config.find(field);
    if (found == project_model.config.end() || found->second.empty()) return std::nullopt;
    return found->second;
  };
  const auto project_value_of = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "KESTROVA_OPENAI_BASE_URL" && project_model.provider == "openai") {
      if (auto endpoint = given("endpoint")) return endpoint;
    } else if (name == "AZURE_OPENAI_ENDPOINT" && project_model.provider == "azure-openai") {
      if (auto endpoint = given("endpoint")) return endpoint;
      if (auto secret = given("endpoint_secret_name")) return value_of(*secret);
    } else if (name == "KESTROVA_AZURE_OPENAI_API_VERSION") {
      if (auto version = given("api_version")) return version;
    }
    return value_of(name);
  };
  auto endpoint = chosen_endpoint(chosen, project_value_of);
  // KESTROVA_AGENT_PROVIDER may have named another provider, whose models these are not.
  if (!endpoint || endpoint->provider != project_model.provider) return endpoint;
  if (auto model = given(project_model.provider == "azure-openai" ? "deployment" : "model")) {
    endpoint->model = *model;
  }
  return endpoint;
}

ProviderChooser::ProviderChooser(storage::Database& db,
                                 std::shared_ptr<secrets::SecretStore> secrets)
    : db_(db), secrets_(std::move(secrets)), scripted_(make_scripted_provider()) {
  const auto forced = from_environment(kProviderVariable);
  if (!forced) return;
  if (*forced == "scripted") {
    offline_only_ = true;
  } else if (*forced != "anthropic" && *forced != "openai" && *forced != "azure-openai") {
    logging::info("kestrova-backend unknown agent provider " + logging::sanitize(*forced) +
                  " (known: scripted, anthropic, openai, azure-openai); using scripted");
    offline_only_ = true;
  }
}

std::shared_ptr<Provider> ProviderChooser::choose(const std::string& project) {
  if (offline_only_) return scripted_;
  auto stored = settings::load(db_);
  const auto agent_settings = stored ? std::move(stored.value()) : settings::AgentSettings{};
  const auto value_of = [this](std::string_view name) -> std::optional<std::string> {
    if (secrets_) {
      if (auto value = secrets_->get(name); value && value.value() && !value.value()->empty()) {
        return std::move(*value.value());
      }
    }
    return from_environment(name);
  };
  std::optional<integrations::ProjectSetting> project_model;
  if (!project.empty()) {
    // A project's setting that cannot be read counts as none: the agent settings answer.
    if (auto stored = integrations::load(db_, project, integrations::Area::llm); stored && *stored) {
      project_model = std::move(**stored);
    }
  }
  auto endpoint = project_model ? chosen_endpoint(agent_settings, *project_model, value_of)
                                : chosen_endpoint(agent_settings, value_of);
  if (!endpoint) return scripted_;
  // Read for every run, so that a change in the settings applies to the next message.
  model::ModelOptions options;
  options.context = model::context_limits(agent_settings.env_overrides, from_environment);
  options.summary_model = agent_settings.summary_model;
  return make_model_provider(std::move(*endpoint), std::move(options));
}

}  // namespace kestrova::agent
