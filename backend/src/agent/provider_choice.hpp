#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/provider.hpp"
#include "agent/providers/endpoint.hpp"
#include "agent/settings.hpp"
#include "integrations/project_settings.hpp"
#include "secrets/secret_store.hpp"
#include "storage/database.hpp"

// Who answers a run: the model that the project's own model setting, or else the agent settings,
// name, when its key is stored (or in the environment, or a local server needs none); the offline
// scripted agent otherwise, and always when KESTROVA_AGENT_PROVIDER is "scripted".
namespace kestrova::agent {

// A variable's value by name: the secret store's, else the environment's; nullopt when empty.
using ValueOf = std::function<std::optional<std::string>(std::string_view name)>;

// The endpoint for these settings, or nullopt when nothing can answer without a key.
// `forced` is KESTROVA_AGENT_PROVIDER when it names a model provider.
std::optional<providers::Endpoint> chosen_endpoint(const settings::AgentSettings& settings,
                                                   const ValueOf& value_of);

// The same for a project with a model setting of its own: its provider, and its model
// (deployment), address, endpoint secret and API version where it names them; the agent
// settings and the stored values for the rest.
std::optional<providers::Endpoint> chosen_endpoint(const settings::AgentSettings& settings,
                                                   const integrations::ProjectSetting& project_model,
                                                   const ValueOf& value_of);

class ProviderChooser {
 public:
  ProviderChooser(storage::Database& db, std::shared_ptr<secrets::SecretStore> secrets);
  // For a run in `project` (slug, or "" without one).
  std::shared_ptr<Provider> choose(const std::string& project);

 private:
  storage::Database& db_;
  std::shared_ptr<secrets::SecretStore> secrets_;
  std::shared_ptr<Provider> scripted_;
  bool offline_only_ = false;
};

}  // namespace kestrova::agent
