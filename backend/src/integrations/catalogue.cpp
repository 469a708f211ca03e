/*
 * Builds the fixed catalogue of providers a project can pick for its tracker, its source control
 * and its model, and turns it into JSON for the client. Each area's list comes from a builder
 * function, and all three builders run once, on the first call of providers(). Their results live
 * in function-local statics for the whole program, so the pointers that find_provider and
 * find_field hand out stay valid. catalogue_json walks the three areas and serialises each
 * provider with its secret needs, enriched from the known-credentials table, and its config
 * fields. The tracker and source-control lists end with the kNoProvider entry; the model list has
 * none.
 */
#include "integrations/catalogue.hpp"

#include <algorithm>

#include "secrets/credentials.hpp"

// The tables below name only the members that matter for each entry; the rest keep their
// defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrova::integrations {
namespace {

using nlohmann::json;

// Entries use designated initializers in member order, and omitted members keep their defaults. An
// entry without .stub counts as available, and a field without .required counts as optional. A
// SecretNeed is written as {name, required, scopes_hint}, where an empty scopes_hint means there
// is nothing to show.
std::vector<Provider> tracker_providers() {
  return {
      {.id = "github-projects",
       .display_name = "GitHub Projects",
       .description = "Plan items become issues on a GitHub project board.",
       .secrets = {{"GITHUB_TOKEN", true, "project, read:org"}},
       .config_fields =
           {{.name = "owner_type",
             .label = "Owner type",
             .kind = "select",
             .options = {"organization", "user"},
             .default_value = "organization",
             .required = true,
             .help = "Whether the project belongs to an organisation or to a user."},
            {.name = "owner",
             .label = "Owner",
             .kind = "text",
             .required = true,
             .help = "The organisation or user that owns the project.",
             .placeholder = "my-org"},
            {.name = "project_number",
             .label = "Project number",
             .kind = "integer",
             .required = true,
             .help = "The number in the project's address: github.com/orgs/my-org/projects/7.",
             .placeholder = "7"},
            {.name = "status_field",
             .label = "Status field",
             .kind = "text",
             .default_value = "Status",
             .help = "The single-select field that holds an item's column."},
            {.name = "api_base_url",
             .label = "API base URL",
             .kind = "url",
             .help = "Only for GitHub Enterprise Server, e.g. https://github.example.com/api/v3.",
             .placeholder = "https://api.github.com"}}},
      {.id = "jira",
       .display_name = "Jira",
       .description = "Plan items become issues in a Jira project.",
       .stub = true,
       .secrets = {{"JIRA_API_TOKEN", true, ""}},
       .config_fields = {{.name = "site_url",
                          .label = "Site URL",
                          .kind = "url",
                          .required = true,
                          .placeholder = "https://my-team.atlassian.net"},
                         {.name = "email",
                          .label = "Account e-mail",
                          .kind = "text",
                          .required = true,
                          .help = "The account the API token belongs to.",
                          .placeholder = "me@example.com"},
                         {.name = "project_key",
                          .label = "Project key",
                          .kind = "text",
                          .required = true,
                          .placeholder = "KST"}}},
      {.id = "linear",
       .display_name = "Linear",
       .description = "Plan items become issues of a Linear team.",
       .stub = true,
       .secrets = {{"LINEAR_API_KEY", true, ""}},
       .config_fields = {{.name = "team_key",
                          .label = "Team key",
                          .kind = "text",
                          .required = true,
                          .placeholder = "ENG"}}},
      {.id = std::string(kNoProvider),
       .display_name = "None",
       .description = "Keep the plan in Kestrova only."},
  };
}

// Same shape as the tracker list. Stub entries are still offered and configurable. The last entry,
// with kNoProvider, lets save() clear the source-control setting instead of storing it.
std::vector<Provider> vcs_providers() {
  return {
      {.id = "github",
       .display_name = "GitHub",
       .description = "Push branches and open pull requests on GitHub.",
       .secrets = {{"GITHUB_TOKEN", true, "repo, read:org"}},
       .config_fields =
           {{.name = "owner",
             .label = "Owner",
             .kind = "text",
             .required = true,
             .help = "The organisation or user that owns the repository.",
             .placeholder = "my-org"},
            {.name = "repo",
             .label = "Repository",
             .kind = "text",
             .required = true,
             .placeholder = "my-app"},
            {.name = "default_branch",
             .label = "Default branch",
             .kind = "text",
             .default_value = "main",
             .help = "Pull requests are opened against this branch."},
            {.name = "api_base_url",
             .label = "API base URL",
             .kind = "url",
             .help = "Only for GitHub Enterprise Server, e.g. https://github.example.com/api/v3.",
             .placeholder = "https://api.github.com"}}},
      {.id = "gitlab",
       .display_name = "GitLab",
       .description = "Push branches and open merge requests on GitLab.",
       .stub = true,
       .secrets = {{"GITLAB_TOKEN", true, "api"}},
       .config_fields = {{.name = "base_url",
                          .label = "GitLab URL",
                          .kind = "url",
                          .default_value = "https://gitlab.com",
                          .required = true,
                          .help = "Your own instance's address when it is self-hosted."},
                         {.name = "project_path",
                          .label = "Project path",
                          .kind = "text",
                          .required = true,
                          .placeholder = "my-group/my-app"},
                         {.name = "default_branch",
                          .label = "Default branch",
                          .kind = "text",
                          .default_value = "main"}}},
      {.id = std::string(kNoProvider),
       .display_name = "None",
       .description = "Keep the project's repository local."},
  };
}

// The ids, addresses and API version of the agent's model providers (agent/settings.cpp,
// agent/providers/endpoint.hpp), so that a project's choice means the same thing there.
std::vector<Provider> llm_providers() {
  // Shared help text for the model fields of several entries.
  const std::string main_model_help = "Leave empty to use the main model of Settings → Models.";
  // There is no kNoProvider entry here, so save() has no clearing path for the model area, and a
  // "none" id is refused by checked() as an unknown provider.
  return {
      {.id = "anthropic",
       .display_name = "Anthropic (Claude)",
       .description = "Claude models through the Anthropic Messages API.",
       .secrets = {{"ANTHROPIC_API_KEY", true, ""}},
       .config_fields = {{.name = "model",
                          .label = "Model",
                          .kind = "text",
                          .help = main_model_help,
                          .placeholder = "claude-opus-4-8"}}},
      {.id = "openai",
       .display_name = "OpenAI (GPT)",
       .description = "GPT models through the Chat Completions API, or any compatible server.",
       .secrets = {{"OPENAI_API_KEY", true, ""}},
       .config_fields = {{.name = "model",
                          .label = "Model",
                          .kind = "text",
                          .help = main_model_help,
                          .placeholder = "gpt-5.5"},
                         {.name = "endpoint",
                          .label = "Server address",
                          .kind = "url",
                          .help = "A compatible server of your own, such as Ollama at "
                                  "http://127.0.0.1:11434/v1. Leave empty for OpenAI.",
                          .placeholder = "https://api.openai.com/v1"}}},
      {.id = "azure-openai",
       .display_name = "Azure OpenAI",
       .description = "A model deployment in your Azure OpenAI resource.",
       .secrets = {{"AZURE_OPENAI_API_KEY", true, ""}, {"AZURE_OPENAI_ENDPOINT", false, ""}},
       .config_fields = {{.name = "deployment",
                          .label = "Deployment",
                          .kind = "text",
                          .required = true,
                          .help = "The deployment's name in your Azure OpenAI resource.",
                          .placeholder = "gpt-5.5"},
                         {.name = "endpoint",
                          .label = "Endpoint",
                          .kind = "url",
                          .help = "Leave empty to use the endpoint stored as a secret (below).",
                          .placeholder = "https://my-resource.openai.azure.com"},
                         {.name = "endpoint_secret_name",
                          .label = "Endpoint secret",
                          .kind = "text",
                          .help =
                              "The stored secret that holds the endpoint, when this project uses "
                              "another resource.",
                          .placeholder = "AZURE_OPENAI_ENDPOINT"},
                         {.name = "api_version",
                          .label = "API version",
                          .kind = "text",
                          .default_value = "2024-10-21"}}},
  };
}

json secret_json(const SecretNeed& need) {
  // Looks the secret up by exact name among the known credentials. When there is no match, the
  // label falls back to the secret's own name and the kind to "password", so an unlisted secret is
  // still described.
  const auto& known = secrets::known_credentials();
  const auto credential = std::find_if(
      known.begin(), known.end(),
      [&need](const secrets::Credential& c) { return std::string_view(c.name) == need.name; });
  json record{{"name", need.name},
              {"label", credential != known.end() ? credential->label : need.name},
              {"kind", credential != known.end() ? credential->kind : "password"},
              {"required", need.required}};
  // The scopes_hint key appears only when the hint is non-empty.
  if (*need.scopes_hint != '\0') record["scopes_hint"] = need.scopes_hint;
  return record;
}

json field_json(const ConfigField& field) {
  // name, label, kind and required are always present. options, default, help and placeholder
  // appear only when non-empty, so an empty default_value reads as "no default" rather than a
  // default of empty text.
  json record{{"name", field.name},
              {"label", field.label},
              {"kind", field.kind},
              {"required", field.required}};
  if (!field.options.empty()) record["options"] = field.options;
  if (!field.default_value.empty()) record["default"] = field.default_value;
  if (!field.help.empty()) record["help"] = field.help;
  if (!field.placeholder.empty()) record["placeholder"] = field.placeholder;
  return record;
}

json provider_json(const Provider& provider) {
  // Secrets and fields keep the table's order, which is the order the client receives them in.
  auto secrets = json::array();
  for (const auto& need : provider.secrets) secrets.push_back(secret_json(need));
  auto fields = json::array();
  for (const auto& field : provider.config_fields) fields.push_back(field_json(field));
  return {{"id", provider.id},
          {"display_name", provider.display_name},
          {"description", provider.description},
          {"stub", provider.stub},
          {"secrets", std::move(secrets)},
          {"config_fields", std::move(fields)}};
}

}  // namespace

// These names are also the area keys in project_integrations and in catalogue_json, so renaming
// one stops existing rows from matching. The final return is reached only for a value outside the
// three enumerators.
std::string_view area_name(Area area) {
  switch (area) {
    case Area::tracker:
      return "tracker";
    case Area::vcs:
      return "vcs";
    case Area::llm:
      return "llm";
  }
  return "";
}

// Inverse of area_name by exact, case-sensitive comparison. "vcs" gives Area::vcs, while "VCS" or
// "" give nullopt.
std::optional<Area> area_from_name(std::string_view name) {
  for (const auto area : {Area::tracker, Area::vcs, Area::llm}) {
    if (area_name(area) == name) return area;
  }
  return std::nullopt;
}

// All three lists are built on the first call, whatever its area, and C++ initialises each static
// once even under concurrent first calls. The lists never change afterwards, so callers may keep
// the returned reference and pointers into it. An out-of-range area falls through to the model
// list.
const std::vector<Provider>& providers(Area area) {
  static const std::vector<Provider> tracker = tracker_providers();
  static const std::vector<Provider> vcs = vcs_providers();
  static const std::vector<Provider> llm = llm_providers();
  switch (area) {
    case Area::tracker:
      return tracker;
    case Area::vcs:
      return vcs;
    case Area::llm:
      return llm;
  }
  return llm;
}

// Linear search by exact id, which is unique within each list as written. It returns nullptr for
// an unknown id, which checked() turns into its "unknown provider" message.
const Provider* find_provider(Area area, std::string_view id) {
  const auto& list = providers(area);
  const auto found =
      std::find_if(list.begin(), list.end(), [id](const Provider& p) { return p.id == id; });
  return found == list.end() ? nullptr : &*found;
}

// Same lookup over one provider's fields by exact name. A nullptr tells checked() that the setting
// does not belong to this provider.
const ConfigField* find_field(const Provider& provider, std::string_view name) {
  const auto& fields = provider.config_fields;
  const auto found = std::find_if(fields.begin(), fields.end(),
                                  [name](const ConfigField& f) { return f.name == name; });
  return found == fields.end() ? nullptr : &*found;
}

// Produces {"tracker": [...], "vcs": [...], "llm": [...]}, with each array in offering order.
// nlohmann::json objects order their keys by name, so the key order in the output follows the
// names, not this loop.
json catalogue_json() {
  json catalogue = json::object();
  for (const auto area : {Area::tracker, Area::vcs, Area::llm}) {
    auto list = json::array();
    for (const auto& provider : providers(area)) list.push_back(provider_json(provider));
    catalogue[std::string(area_name(area))] = std::move(list);
  }
  return catalogue;
}

}  // namespace kestrova::integrations
