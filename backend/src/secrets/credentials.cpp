#include "secrets/credentials.hpp"

#include <algorithm>

namespace kestrova::secrets {

const std::vector<Credential>& known_credentials() {
  static const std::vector<Credential> known{
      {"ANTHROPIC_API_KEY", "Anthropic API key", "password", "", {{"Anthropic (Claude)", "llm"}}},
      {"OPENAI_API_KEY", "OpenAI API key", "password", "", {{"OpenAI (GPT)", "llm"}}},
      {"AZURE_OPENAI_API_KEY", "Azure OpenAI API key", "password", "", {{"Azure OpenAI", "llm"}}},
      {"AZURE_OPENAI_ENDPOINT", "Azure OpenAI endpoint", "url", "", {{"Azure OpenAI", "llm"}}},
      {"GITHUB_TOKEN", "GitHub token", "token", "repo, read:org, project",
       {{"GitHub", "vcs"}, {"GitHub Projects", "tracker"}}},
      {"GITLAB_TOKEN", "GitLab token", "token", "api", {{"GitLab", "vcs"}}},
      {"JIRA_API_TOKEN", "Jira API token", "token", "", {{"Jira", "tracker"}}},
      {"LINEAR_API_KEY", "Linear API key", "token", "", {{"Linear", "tracker"}}},
  };
  return known;
}

nlohmann::json credential_list(const std::vector<std::string>& stored) {
  const auto holds = [&stored](std::string_view name) {
    return std::find(stored.begin(), stored.end(), name) != stored.end();
  };
  auto credentials = nlohmann::json::array();
  for (const auto& known : known_credentials()) {
    auto users = nlohmann::json::array();
    for (const auto& user : known.providers) {
      users.push_back({{"display_name", user.display_name}, {"kind", user.kind}});
    }
    nlohmann::json record{{"name", known.name},
                          {"label", known.label},
                          {"stored", holds(known.name)},
                          {"providers", std::move(users)},
                          {"kind", known.kind}};
    if (*known.scopes_hint != '\0') record["scopes_hint"] = known.scopes_hint;
    credentials.push_back(std::move(record));
  }
  // Names stored by hand or by an integration this build does not know: listed so that they
  // can be removed, used by nothing.
  for (const auto& name : stored) {
    const auto& known = known_credentials();
    if (std::any_of(known.begin(), known.end(), [&name](const Credential& c) { return name == c.name; })) {
      continue;
    }
    credentials.push_back({{"name", name},
                           {"label", name},
                           {"stored", true},
                           {"providers", nlohmann::json::array()},
                           {"kind", "password"}});
  }
  return {{"credentials", std::move(credentials)}, {"stored_names", stored}};
}

}  // namespace kestrova::secrets
