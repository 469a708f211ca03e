// Which model answers, and what its tokens cost.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "agent/prices.hpp"
#include "agent/provider_choice.hpp"
#include "agent/tools/schemas.hpp"

namespace kestrova::agent {
namespace {

TEST(ModelChoice, TheSettingsProviderAnswersWhenItCanBeReached) {
  ::unsetenv("KESTROVA_AGENT_PROVIDER");
  const struct {
    const char* name;
    std::string provider;
    std::map<std::string, std::string> values;
    bool answers;
    std::string model;
    std::string base_url;
  } cases[] = {
      {"anthropic with its key", "anthropic", {{"ANTHROPIC_API_KEY", "k"}}, true, "claude-opus-4-8", ""},
      {"anthropic without", "anthropic", {{"OPENAI_API_KEY", "k"}}, false, "", ""},
      {"anthropic at another address", "anthropic",
       {{"ANTHROPIC_API_KEY", "k"}, {"KESTROVA_ANTHROPIC_BASE_URL", "http://127.0.0.1:9"}}, true,
       "claude-opus-4-8", "http://127.0.0.1:9"},
      {"openai with its key", "openai", {{"OPENAI_API_KEY", "k"}}, true, "gpt-5.5", ""},
      {"a local server needs no key", "openai",
       {{"KESTROVA_OPENAI_BASE_URL", "http://127.0.0.1:11434/v1"}}, true, "gpt-5.5",
       "http://127.0.0.1:11434/v1"},
      {"azure needs its endpoint", "azure-openai", {{"AZURE_OPENAI_API_KEY", "k"}}, false, "", ""},
      {"azure with both", "azure-openai",
       {{"AZURE_OPENAI_API_KEY", "k"}, {"AZURE_OPENAI_ENDPOINT", "https://team.example"}}, true,
       "gpt-5.5", "https://team.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::AgentSettings chosen;
    chosen.provider = c.provider;
    const auto endpoint = chosen_endpoint(chosen, [&](std::string_view name) -> std::optional<std::string> {
      const auto it = c.values.find(std::string(name));
      if (it == c.values.end()) return std::nullopt;
      return it->second;
    });
    ASSERT_EQ(endpoint.has_value(), c.answers);
    if (!endpoint) continue;
    EXPECT_EQ(endpoint->provider, c.provider);
    EXPECT_EQ(endpoint->model, c.model);
    EXPECT_EQ(endpoint->base_url, c.base_url);
  }
}

TEST(ModelChoice, ThePickedModelIsUsed) {
  ::unsetenv("KESTROVA_AGENT_PROVIDER");
  settings::AgentSettings chosen;
  chosen.provider = "openai";
  chosen.env_overrides["KESTROVA_OPENAI_MODEL"] = "gpt-5.4-mini";
  const auto endpoint = chosen_endpoint(chosen, [](std::string_view name) -> std::optional<std::string> {
    if (name == "OPENAI_API_KEY") return "k";
    return std::nullopt;
  });
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->model, "gpt-5.4-mini");
  EXPECT_EQ(endpoint->key, "k");
}

TEST(ModelChoice, AProjectsModelSettingComesFirst) {
  ::unsetenv("KESTROVA_AGENT_PROVIDER");
  const std::map<std::string, std::string> stored{{"ANTHROPIC_API_KEY", "ka"},
                                                  {"OPENAI_API_KEY", "ko"},
                                                  {"AZURE_OPENAI_API_KEY", "kz"},
                                                  {"AZURE_OPENAI_ENDPOINT", "https://shared.example"},
                                                  {"ATLAS_ENDPOINT", "https://atlas.example"}};
  const auto value_of = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = stored.find(std::string(name));
    if (it == stored.end()) return std::nullopt;
    return it->second;
  };
  const struct {
    const char* name;
    integrations::ProjectSetting project;
    std::string model;
    std::string base_url;
    std::string api_version;
    std::string key;
  } cases[] = {
      {"its provider, the main model", {"openai", {}}, "gpt-5.5", "", "", "ko"},
      {"its model and server", {"openai", {{"model", "llama3"}, {"endpoint", "http://127.0.0.1:11434/v1"}}},
       "llama3", "http://127.0.0.1:11434/v1", "", "ko"},
      {"azure, the shared endpoint", {"azure-openai", {{"deployment", "atlas-gpt"}}}, "atlas-gpt",
       "https://shared.example", "", "kz"},
      {"azure, the endpoint from a named secret",
       {"azure-openai", {{"deployment", "d"}, {"endpoint_secret_name", "ATLAS_ENDPOINT"}, {"api_version", "2025-01-01"}}},
       "d", "https://atlas.example", "2025-01-01", "kz"},
      {"azure, its own endpoint first",
       {"azure-openai", {{"deployment", "d"}, {"endpoint", "https://own.example"}, {"endpoint_secret_name", "ATLAS_ENDPOINT"}}},
       "d", "https://own.example", "", "kz"},
  };
  settings::AgentSettings global;  // anthropic
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto endpoint = chosen_endpoint(global, c.project, value_of);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->provider, c.project.provider);
    EXPECT_EQ(endpoint->model, c.model);
    EXPECT_EQ(endpoint->base_url, c.base_url);
    EXPECT_EQ(endpoint->api_version, c.api_version);
    EXPECT_EQ(endpoint->key, c.key);
  }
  // Without the provider's key nothing answers from the project's setting.
  EXPECT_FALSE(chosen_endpoint(global, {"anthropic", {{"model", "claude-haiku-4-5"}}},
                               [](std::string_view) -> std::optional<std::string> { return std::nullopt; }));
}

TEST(ModelPrices, ModelsArePricedByIdOrSnapshot) {
  const auto opus = prices::price_of("anthropic", "claude-opus-4-8");
  ASSERT_TRUE(opus);
  EXPECT_EQ(opus->input, 5);
  const auto snapshot = prices::price_of("anthropic", "claude-haiku-4-5-20251001");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->output, 5);
  const auto pro = prices::price_of("openai", "gpt-5.5-pro");
  ASSERT_TRUE(pro);
  EXPECT_EQ(pro->input, 15);  // not gpt-5.5's price
  EXPECT_TRUE(prices::price_of("azure-openai", "gpt-5.5"));
  EXPECT_FALSE(prices::price_of("openai", "llama3.2"));
  EXPECT_FALSE(prices::price_of("openai", "gpt-5.55"));
  Spend spend{1000, 100, 2000, 0, 0};
  EXPECT_NEAR(prices::cost_of(spend, *opus), (1000 * 5 + 100 * 25 + 2000 * 0.5) / 1e6, 1e-12);
}

TEST(ModelTools, ArgumentsAreCheckedAgainstTheirSchema) {
  const struct {
    const char* tool;
    const char* arguments;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"write_file", R"({"path":"a.md","content":""})", nullptr},
      {"list_files", "", nullptr},
      {"request_approval", R"({"phase":"prd","summary":"s","artifact_paths":["a"]})", nullptr},
      {"write_file", R"({"path":"a.md"})", "write_file needs \"content\": a non-empty string."},
      {"read_file", R"({"path":""})", "read_file needs \"path\": a non-empty string."},
      {"read_file", R"(["a.md"])", "The arguments of read_file are not a JSON object."},
      {"run_shell", R"({"command":"ls","cwd":"/"})", "run_shell has no parameter \"cwd\"."},
      {"request_approval", R"({"phase":"launch","summary":"s"})", "must be one of"},
      {"request_approval", R"({"phase":"prd","summary":"s","artifact_paths":[1]})",
       "must be an array of strings"},
      {"rm_rf", "{}", "Unknown tool \"rm_rf\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    const auto checked = tools::check_arguments(c.tool, c.arguments);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_NE(checked.error().message.find(c.error), std::string::npos) << checked.error().message;
    }
  }
}

}  // namespace
}  // namespace kestrova::agent
