#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"
#include "storage/database.hpp"

// The agent's configuration as the settings screens read and change it: the model provider,
// its model, per-purpose models, context thresholds and the reply language. Stored in the
// database; API keys are not part of it (only whether one is present).
namespace kestrova::agent::settings {

struct AgentSettings {
  std::string provider = "anthropic";
  // Configuration variables by name (KESTROVA_ANTHROPIC_MODEL, KESTROVA_TRIM_MAX_TOKENS, ...).
  std::map<std::string, std::string> env_overrides;
  std::string summary_model;
  std::string embeddings_model;
  std::optional<std::string> language;
};

// The main model the settings name for their provider: the stored choice, else the variable
// in the backend's environment, else the provider's default.
struct MainModel {
  std::string provider;
  std::string model;
  std::string key_variable;  // where the provider's API key is kept
};
MainModel main_model(const AgentSettings& settings);

// Whether the backend's environment holds a value for a variable; injected for tests.
using HasVariable = std::function<bool(std::string_view name)>;
HasVariable process_has_variable();

// The object GET /api/agent/settings answers.
nlohmann::json to_json(const AgentSettings& settings, const HasVariable& has_variable);

// `settings` with the fields of `change` merged in; an error names the first bad field, and
// then nothing is changed.
Result<AgentSettings> merge(AgentSettings settings, const nlohmann::json& change);

Result<AgentSettings> load(storage::Database& db);
Status save(storage::Database& db, const AgentSettings& settings);

// Loads, merges and saves in one transaction, so that two saves never lose each other's fields.
struct UpdateError {
  UpdateError(Error error) : message(std::move(error.message)) {}  // storage failed
  UpdateError(bool bad_change, std::string text) : invalid(bad_change), message(std::move(text)) {}
  bool invalid = false;  // the change itself is wrong (422), not the storage
  std::string message;
};
Result<AgentSettings, UpdateError> update(storage::Database& db, const nlohmann::json& change);

}  // namespace kestrova::agent::settings
