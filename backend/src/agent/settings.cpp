/*
 * Keeps the agent's settings as one JSON row (id 1) in agent_settings and turns client changes
 * into new settings. Reads go through from_stored, which keeps only fields of the right type and a
 * known provider, so a damaged row yields defaults rather than an error; writes go through
 * to_stored. merge checks a change field by field against a copy of the settings, and update runs
 * load, merge and save on the connection of a single write call. Model and token choices end up in
 * env_overrides under the variable names in kProviders, which main_model and to_json read back.
 */
#include "agent/settings.hpp"

#include <cstdlib>

#include "util/clock.hpp"
#include "util/json.hpp"

namespace kestrova::agent::settings {
namespace {

using nlohmann::json;

// One entry per selectable provider: its id, the variable naming its main model, the model used
// when neither settings nor environment name one, and the variable holding its API key.
struct ProviderInfo {
  const char* id;
  const char* model_variable;  // where the main model of this provider is kept
  const char* default_model;
  const char* key_variable;
};

// The first entry is the fallback whenever the stored provider is not found.
constexpr ProviderInfo kProviders[] = {
    {"anthropic", "KESTROVA_ANTHROPIC_MODEL", "claude-opus-4-8", "ANTHROPIC_API_KEY"},
    {"openai", "KESTROVA_OPENAI_MODEL", "gpt-5.5", "OPENAI_API_KEY"},
    {"azure-openai", "KESTROVA_AZURE_OPENAI_DEPLOYMENT", "gpt-5.5", "AZURE_OPENAI_API_KEY"},
};

constexpr const char* kCompactionVariable = "KESTROVA_COMPACTION_TRIGGER_TOKENS";
constexpr const char* kTrimVariable = "KESTROVA_TRIM_MAX_TOKENS";
constexpr std::size_t kMaxModelLength = 200;
// The languages the interface and the agent's replies come in.
constexpr std::string_view kLanguages[] = {"en", "es"};

bool supported_language(std::string_view code) {
  for (const auto language : kLanguages) {
    if (code == language) return true;
  }
  return false;
}

const ProviderInfo* find_provider(std::string_view id) {
  for (const auto& provider : kProviders) {
    if (id == provider.id) return &provider;
  }
  return nullptr;
}

// Rejects bytes below 0x20, so tabs and line breaks too, and DEL; bytes of 0x80 and above pass, so
// UTF-8 text is accepted.
bool plain_line(const std::string& text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// A model id: one line, not too long. Empty clears.
Result<std::string> model_field(const json& change, const char* key) {
  // at() is reached only after the caller checked contains(key).
  const auto& value = change.at(key);
  // Null clears the choice: the empty string makes set_or_clear erase the override.
  if (value.is_null()) return std::string();
  if (!value.is_string()) return Error{std::string(key) + " must be a string"};
  auto text = value.get<std::string>();
  // Only spaces and tabs are trimmed, at both ends: "  m1\t" becomes "m1", and an all-blank value
  // becomes empty, which clears like null. Other control bytes stay for plain_line to reject.
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  // The length limit is counted in bytes of the trimmed text.
  if (text.size() > kMaxModelLength || !plain_line(text)) {
    return Error{std::string(key) + " must be one line of at most 200 characters"};
  }
  return text;
}

// A token threshold: a whole number, 0 for the default.
Result<std::int64_t> tokens_field(const json& change, const char* key) {
  const auto& value = change.at(key);
  // Floats, strings and negative numbers fail; 0 stands for the default and is turned into a
  // cleared override by merge.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
      value.get<std::int64_t>() > 100'000'000) {
    return Error{std::string(key) + " must be a whole number from 0 to 100000000"};
  }
  return value.get<std::int64_t>();
}

void set_or_clear(std::map<std::string, std::string>& overrides, const std::string& name,
                  const std::string& value) {
  // Empty means not set: the name is removed so the environment or the default applies again.
  if (value.empty()) {
    overrides.erase(name);
  } else {
    overrides[name] = value;
  }
}

// Each field is taken only when present with the right type; anything else keeps the AgentSettings
// default. A provider outside kProviders is dropped, so a provider loaded here names a known
// entry. Non-string override values are skipped one by one.
AgentSettings from_stored(const json& body) {
  AgentSettings settings;
  if (!body.is_object()) return settings;
  if (const auto it = body.find("provider");
      it != body.end() && it->is_string() && find_provider(it->get<std::string>())) {
    settings.provider = it->get<std::string>();
  }
  if (const auto it = body.find("env_overrides"); it != body.end() && it->is_object()) {
    for (const auto& [name, value] : it->items()) {
      if (value.is_string()) settings.env_overrides[name] = value.get<std::string>();
    }
  }
  if (const auto it = body.find("summary_model"); it != body.end() && it->is_string()) {
    settings.summary_model = it->get<std::string>();
  }
  if (const auto it = body.find("embeddings_model"); it != body.end() && it->is_string()) {
    settings.embeddings_model = it->get<std::string>();
  }
  if (const auto it = body.find("language"); it != body.end() && it->is_string()) {
    settings.language = it->get<std::string>();
  }
  return settings;
}

json to_stored(const AgentSettings& settings) {
  json body{{"provider", settings.provider},
            {"env_overrides", settings.env_overrides},
            {"summary_model", settings.summary_model},
            {"embeddings_model", settings.embeddings_model}};
  // language is written only when set, so an unset language stays absent and reads back as
  // nullopt.
  if (settings.language) body["language"] = *settings.language;
  return body;
}

Result<AgentSettings> load_in(storage::Connection& c) {
  auto body = c.query_one("SELECT body FROM agent_settings WHERE id = 1", storage::first_text);
  if (!body) return std::move(body).error();
  // No row yet: plain defaults.
  if (!*body) return AgentSettings{};
  // Parsing without exceptions turns bad text into a discarded value; from_stored sees a
  // non-object and returns defaults.
  return from_stored(json::parse(**body, nullptr, false));
}

Status save_in(storage::Connection& c, const AgentSettings& settings) {
  // Every save targets id 1, so each one replaces the same row and refreshes its updated_at.
  return c.run(
      "INSERT INTO agent_settings (id, body, updated_at) VALUES (1, ?1, ?2) "
      "ON CONFLICT (id) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at",
      dump_json(to_stored(settings)), now_iso8601());
}

}  // namespace

// An unknown provider falls back to the first entry. A model stored in the settings wins over the
// environment, and an environment variable that is set but empty counts as unset.
MainModel main_model(const AgentSettings& settings) {
  const auto* provider = find_provider(settings.provider);
  if (provider == nullptr) provider = &kProviders[0];
  std::string model;
  if (const auto stored = settings.env_overrides.find(provider->model_variable);
      stored != settings.env_overrides.end()) {
    model = stored->second;
  } else if (const char* value = std::getenv(provider->model_variable);
             value != nullptr && *value != '\0') {
    model = value;
  } else {
    model = provider->default_model;
  }
  return {provider->id, model, provider->key_variable};
}

HasVariable process_has_variable() {
  return [](std::string_view name) {
    // The name is copied into a std::string because a string_view need not end in NUL, which
    // getenv needs.
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr && *value != '\0';
  };
}

// keys_present says for every provider whether its key variable has a value, never the key itself.
// The model shown is the stored override or the provider's default; unlike main_model, the process
// environment is not consulted.
json to_json(const AgentSettings& settings, const HasVariable& has_variable) {
  const auto* provider = find_provider(settings.provider);
  if (provider == nullptr) provider = &kProviders[0];
  const auto stored = settings.env_overrides.find(provider->model_variable);
  json keys = json::object();
  for (const auto& entry : kProviders) keys[entry.id] = has_variable(entry.key_variable);
  json answer{
      {"provider", provider->id},
      {"model", stored != settings.env_overrides.end() ? stored->second : provider->default_model},
      {"keys_present", std::move(keys)},
      {"env_overrides", settings.env_overrides},
      {"models", {{"summary", settings.summary_model}, {"embeddings", settings.embeddings_model}}}};
  if (settings.language) answer["language"] = *settings.language;
  return answer;
}

// settings is a copy, so an error leaves the caller's settings as they were. provider is applied
// before model, so a change naming both stores the model under the new provider's model_variable.
Result<AgentSettings> merge(AgentSettings settings, const json& change) {
  if (!change.is_object()) return Error{"request body must be a JSON object"};
  if (change.contains("provider")) {
    const auto& value = change["provider"];
    if (!value.is_string() || !find_provider(value.get<std::string>())) {
      return Error{"provider must be one of anthropic, openai, azure-openai"};
    }
    settings.provider = value.get<std::string>();
  }
  if (change.contains("model")) {
    auto model = model_field(change, "model");
    if (!model) return std::move(model).error();
    set_or_clear(settings.env_overrides, find_provider(settings.provider)->model_variable, *model);
  }
  if (change.contains("summary_model")) {
    auto model = model_field(change, "summary_model");
    if (!model) return std::move(model).error();
    settings.summary_model = *model;
  }
  if (change.contains("embeddings_model")) {
    auto model = model_field(change, "embeddings_model");
    if (!model) return std::move(model).error();
    settings.embeddings_model = *model;
  }
  // Both thresholds share one path: 0 clears the variable, any other count is stored as decimal
  // text, e.g. 120000 becomes "120000".
  for (const auto& [field, variable] : {std::pair{"compaction_trigger_tokens", kCompactionVariable},
                                        std::pair{"trim_max_tokens", kTrimVariable}}) {
    if (!change.contains(field)) continue;
    auto count = tokens_field(change, field);
    if (!count) return std::move(count).error();
    set_or_clear(settings.env_overrides, variable, *count == 0 ? "" : std::to_string(*count));
  }
  if (change.contains("language")) {
    const auto& value = change["language"];
    if (!value.is_string() || !supported_language(value.get<std::string>())) {
      return Error{"language must be one of en, es"};
    }
    settings.language = value.get<std::string>();
  }
  return settings;
}

Result<AgentSettings> load(storage::Database& db) {
  return db.read([](storage::Connection& c) { return load_in(c); });
}

Status save(storage::Database& db, const AgentSettings& settings) {
  return db.write([&settings](storage::Connection& c) { return save_in(c, settings); });
}

Result<AgentSettings, UpdateError> update(storage::Database& db, const json& change) {
  // Load, merge and save all use the connection c of this one db.write call.
  return db.write([&change](storage::Connection& c) -> Result<AgentSettings, UpdateError> {
    auto current = load_in(c);
    // Storage failures carry invalid=false; only a failed merge is marked invalid.
    if (!current) return UpdateError{false, current.error().message};
    auto merged = merge(std::move(current.value()), change);
    // A bad change returns before save_in, so nothing is written.
    if (!merged) return UpdateError{true, merged.error().message};
    if (auto saved = save_in(c, *merged); !saved) return UpdateError{false, saved.error().message};
    return std::move(merged.value());
  });
}

}  // namespace kestrova::agent::settings
