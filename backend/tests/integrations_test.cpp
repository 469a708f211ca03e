// The integrations list, the provider catalogue, and a project's tracker, source-control and
// model settings: checked against the catalogue, kept per project, gone with the project.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "agent/providers/endpoint.hpp"
#include "integrations/catalogue.hpp"
#include "secrets/credentials.hpp"
#include "test_backend.hpp"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using integrations::Area;
using nlohmann::json;

TEST(ProviderCatalogue, AgreesWithTheCredentialsAndTheAgent) {
  // Who uses a credential, as the credential list says and as the catalogue says, must match:
  // the settings show one and act on the other.
  std::set<std::tuple<std::string, std::string, std::string>> listed;
  for (const auto& credential : secrets::known_credentials()) {
    for (const auto& user : credential.providers)
      listed.emplace(credential.name, user.display_name, user.kind);
  }
  std::set<std::tuple<std::string, std::string, std::string>> used;
  for (const auto area : {Area::tracker, Area::vcs, Area::llm}) {
    for (const auto& provider : integrations::providers(area)) {
      for (const auto& need : provider.secrets) {
        used.emplace(need.name, provider.display_name, std::string(integrations::area_name(area)));
      }
      for (const auto& field : provider.config_fields) {
        if (!field.default_value.empty() && field.kind == "select") {
          EXPECT_NE(std::find(field.options.begin(), field.options.end(), field.default_value),
                    field.options.end())
              << provider.id << "." << field.name;
        }
      }
    }
  }
  EXPECT_EQ(listed, used);

  // The model settings carry exactly these members, and the agent knows exactly these ids.
  const std::set<std::string> llm_members{"deployment", "model", "endpoint", "endpoint_secret_name",
                                          "api_version"};
  std::set<std::string> llm_ids;
  for (const auto& provider : integrations::providers(Area::llm)) {
    llm_ids.insert(provider.id);
    for (const auto& field : provider.config_fields)
      EXPECT_TRUE(llm_members.contains(field.name)) << field.name;
  }
  EXPECT_EQ(llm_ids, (std::set<std::string>{"anthropic", "openai", "azure-openai"}));
  const auto* azure = integrations::find_provider(Area::llm, "azure-openai");
  ASSERT_NE(azure, nullptr);
  EXPECT_EQ(integrations::find_field(*azure, "api_version")->default_value,
            agent::providers::kAzureApiVersion);
}

class Integrations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(backend_
                  .post_json("/api/orchestrator/projects",
                             {{"name", "Atlas"}, {"path", (folder_.path() / "atlas").string()}})
                  .result_int(),
              201);
  }

  ClientResponse put(std::string_view area, const json& body, const std::string& slug = "atlas") {
    return backend_.put_json("/api/orchestrator/projects/" + slug + "/" + std::string(area), body);
  }
  json get(std::string_view area, const std::string& slug = "atlas") {
    const auto answer =
        backend_.request("GET", "/api/orchestrator/projects/" + slug + "/" + std::string(area));
    EXPECT_EQ(answer.result_int(), 200) << answer.body();
    return json_body(answer);
  }
  json integration(const std::string& id) {
    const auto list = json_body(backend_.request("GET", "/api/connections/integrations"));
    for (const auto& record : list["integrations"]) {
      if (record["id"] == id) return record;
    }
    ADD_FAILURE() << "no integration " << id;
    return nullptr;
  }

  TempDir folder_;
  TestBackend backend_;
};

TEST_F(Integrations, ConnectedFollowsTheStoredSecrets) {
  const auto list =
      json_body(backend_.request("GET", "/api/connections/integrations"))["integrations"];
  std::vector<std::string> ids;
  for (const auto& record : list) ids.push_back(record["id"]);
  // The ones that work first.
  EXPECT_EQ(ids,
            (std::vector<std::string>{"github", "github-projects", "gitlab", "jira", "linear"}));
  EXPECT_EQ(list[0], json({{"id", "github"},
                           {"kind", "vcs"},
                           {"display_name", "GitHub"},
                           {"description", "Push branches and open pull requests on GitHub."},
                           {"stub", false},
                           {"connected", false},
                           {"required_secret_names", {"GITHUB_TOKEN"}},
                           {"secrets",
                            {{{"name", "GITHUB_TOKEN"},
                              {"label", "GitHub token"},
                              {"stored", false},
                              {"scopes_hint", "repo, read:org"}}}}}));
  EXPECT_EQ(list[1]["kind"], "tracker");
  EXPECT_EQ(list[2]["stub"], true);

  ASSERT_EQ(
      backend_
          .post_json("/api/orchestrator/secrets", {{"name", "GITHUB_TOKEN"}, {"value", "ghp_x"}})
          .result_int(),
      200);
  EXPECT_EQ(integration("github")["connected"], true);
  EXPECT_EQ(integration("github-projects")["connected"], true);
  EXPECT_EQ(integration("github")["secrets"][0]["stored"], true);
  EXPECT_EQ(integration("gitlab")["connected"], false);

  // Disconnecting is deleting the required names.
  ASSERT_EQ(backend_.request("DELETE", "/api/orchestrator/secrets/GITHUB_TOKEN").result_int(), 200);
  EXPECT_EQ(integration("github")["connected"], false);

  const auto credentials = json_body(backend_.request("GET", "/api/connections/credentials"));
  EXPECT_EQ(credentials["secret_store"], "file");
}

TEST_F(Integrations, CatalogueListsEveryAreaWithItsFields) {
  const auto catalogue = json_body(backend_.request("GET", "/api/orchestrator/providers"));
  ASSERT_TRUE(catalogue["tracker"].is_array() && catalogue["vcs"].is_array() &&
              catalogue["llm"].is_array());
  const auto& projects = catalogue["tracker"][0];
  EXPECT_EQ(projects["id"], "github-projects");
  EXPECT_EQ(projects["secrets"][0], json({{"name", "GITHUB_TOKEN"},
                                          {"label", "GitHub token"},
                                          {"kind", "token"},
                                          {"required", true},
                                          {"scopes_hint", "project, read:org"}}));
  EXPECT_EQ(projects["config_fields"][0]["options"], json({"organization", "user"}));
  EXPECT_EQ(projects["config_fields"][2]["kind"], "integer");
  EXPECT_EQ(catalogue["tracker"].back()["id"], "none");
  const auto& azure = catalogue["llm"][2];
  EXPECT_EQ(azure["id"], "azure-openai");
  EXPECT_EQ(azure["config_fields"][3], json({{"name", "api_version"},
                                             {"label", "API version"},
                                             {"kind", "text"},
                                             {"required", false},
                                             {"default", "2024-10-21"}}));
}

TEST_F(Integrations, SettingsAreCheckedAgainstTheCatalogue) {
  struct Case {
    std::string area;
    json body;
    int status;
    std::string detail;  // a part of it
  };
  const json github_projects{{"owner", "acme"}, {"project_number", "7"}};
  const std::vector<Case> cases{
      {"tracker",
       {{"provider", "trello"}, {"config", json::object()}},
       422,
       "unknown tracker provider 'trello' (known: github-projects, jira, linear, none)"},
      {"tracker", {{"config", github_projects}}, 422, "provider must be a provider id"},
      {"tracker", {{"provider", 7}}, 422, "provider must be a provider id"},
      {"tracker", json::array({"github-projects"}), 422, "JSON object"},
      {"tracker",
       {{"provider", "github-projects"},
        {"config", {{"owner", "acme"}, {"project_number", "7"}, {"colour", "red"}}}},
       422,
       "GitHub Projects has no setting 'colour'"},
      {"tracker",
       {{"provider", "github-projects"}, {"config", {{"owner", "acme"}}}},
       422,
       "needs the setting project_number"},
      {"tracker",
       {{"provider", "github-projects"},
        {"config", {{"owner", "acme"}, {"project_number", "seven"}}}},
       422,
       "project_number must be a whole number"},
      {"tracker",
       {{"provider", "github-projects"}, {"config", {{"owner", "acme"}, {"project_number", 7}}}},
       422,
       "config.project_number must be a text"},
      {"tracker",
       {{"provider", "github-projects"},
        {"config", {{"owner", "acme"}, {"project_number", "7"}, {"owner_type", "team"}}}},
       422,
       "owner_type must be one of: organization, user"},
      {"tracker",
       {{"provider", "github-projects"},
        {"config",
         {{"owner", "acme"},
          {"project_number", "7"},
          {"api_base_url", "ftp://github.example.com"}}}},
       422,
       "api_base_url must start with http:// or https://"},
      {"vcs",
       {{"provider", "github"},
        {"config",
         {{"owner", "acme"},
          {"repo", "app"},
          {"api_base_url", "https://me:hunter2@github.example.com/api/v3"}}}},
       422,
       "must not hold a user name or password"},
      {"vcs",
       {{"provider", "github"}, {"config", {{"owner", "acme"}, {"repo", "app\nx"}}}},
       422,
       "one line"},
      {"vcs",
       {{"provider", "github-projects"}, {"config", github_projects}},
       422,
       "unknown vcs provider"},
      {"vcs", {{"provider", "github"}, {"config", "owner=acme"}}, 422, "config must be an object"},
      {"llm",
       {{"provider", "azure-openai"}, {"deployment", "gpt"}, {"endpoint_secret_name", "MY-KEY"}},
       422,
       "endpoint_secret_name must be a secret name"},
      {"llm",
       {{"provider", "azure-openai"}, {"api_version", "2025-01-01"}},
       422,
       "needs the setting deployment"},
      {"llm",
       {{"provider", "azure-openai"}, {"deployment", "d"}, {"model", "x"}},
       422,
       "Azure OpenAI has no setting 'model'"},
      {"llm",
       {{"provider", "anthropic"}, {"deployment", "x"}},
       422,
       "Anthropic (Claude) has no setting 'deployment'"},
      {"llm",
       {{"provider", "openai"}, {"endpoint", "localhost:11434"}},
       422,
       "endpoint must start with http"},
      {"llm", {{"provider", "openai"}, {"model", 5}}, 422, "model must be a text or null"},
      {"llm", {{"provider", "openai"}, {"api_key", "sk-x"}}, 422, "unknown member \"api_key\""},
      {"llm", {{"provider", "none"}}, 422, "unknown llm provider"},
  };
  for (const auto& c : cases) {
    const auto answer = put(c.area, c.body);
    EXPECT_EQ(answer.result_int(), c.status) << c.area << " " << c.body.dump();
    EXPECT_NE(json_body(answer).value("detail", "").find(c.detail), std::string::npos)
        << c.body.dump() << " → " << answer.body();
  }
  // Nothing of it was kept.
  EXPECT_EQ(get("tracker"), json({{"provider", nullptr}, {"config", json::object()}}));
  EXPECT_EQ(get("vcs"), json({{"provider", nullptr}, {"config", json::object()}}));
  EXPECT_EQ(get("llm"), json({{"configured", false}, {"config", json::object()}}));
}

TEST_F(Integrations, SettingsRoundTripWithDefaultsAndClearing) {
  const auto saved =
      put("tracker",
          {{"provider", "github-projects"},
           {"config", {{"owner", " acme "}, {"project_number", "7"}, {"status_field", ""}}}});
  ASSERT_EQ(saved.result_int(), 200) << saved.body();
  // Trimmed, empty values dropped, a required field left out takes its default.
  const json expected{
      {"provider", "github-projects"},
      {"config", {{"owner", "acme"}, {"project_number", "7"}, {"owner_type", "organization"}}}};
  EXPECT_EQ(json_body(saved), expected);
  EXPECT_EQ(get("tracker"), expected);

  ASSERT_EQ(put("llm", {{"provider", "azure-openai"},
                        {"deployment", "gpt-5-prod"},
                        {"model", nullptr},
                        {"endpoint", "https://atlas.openai.azure.com"},
                        {"endpoint_secret_name", "ATLAS_AZURE_ENDPOINT"},
                        {"api_version", ""}})
                .result_int(),
            200);
  EXPECT_EQ(get("llm"), json({{"configured", true},
                              {"config",
                               {{"provider", "azure-openai"},
                                {"deployment", "gpt-5-prod"},
                                {"endpoint", "https://atlas.openai.azure.com"},
                                {"endpoint_secret_name", "ATLAS_AZURE_ENDPOINT"}}}}));

  // A stub can be configured; "none" clears, as DELETE does.
  ASSERT_EQ(put("vcs", {{"provider", "gitlab"}, {"config", {{"project_path", "acme/atlas"}}}})
                .result_int(),
            200);
  EXPECT_EQ(get("vcs")["config"]["base_url"], "https://gitlab.com");
  ASSERT_EQ(put("vcs", {{"provider", "none"}, {"config", json::object()}}).result_int(), 200);
  EXPECT_EQ(get("vcs")["provider"], nullptr);
  ASSERT_EQ(backend_.request("DELETE", "/api/orchestrator/projects/atlas/llm").result_int(), 200);
  EXPECT_EQ(get("llm")["configured"], false);
  // The tracker is its own setting.
  EXPECT_EQ(get("tracker"), expected);
}

TEST_F(Integrations, UnknownProjectsAreNotFound) {
  for (const std::string method : {"GET", "DELETE"}) {
    for (const std::string area : {"tracker", "vcs", "llm"}) {
      EXPECT_EQ(backend_.request(method, "/api/orchestrator/projects/nowhere/" + area).result_int(),
                404)
          << method << " " << area;
    }
  }
  const auto answer = put("tracker", {{"provider", "none"}}, "nowhere");
  EXPECT_EQ(answer.result_int(), 404);
  EXPECT_EQ(
      put("vcs", {{"provider", "github"}, {"config", {{"owner", "a"}, {"repo", "b"}}}}, "nowhere")
          .result_int(),
      404);
}

TEST_F(Integrations, SettingsGoWithTheProject) {
  ASSERT_EQ(put("vcs", {{"provider", "github"}, {"config", {{"owner", "acme"}, {"repo", "atlas"}}}})
                .result_int(),
            200);
  ASSERT_EQ(put("llm", {{"provider", "anthropic"}, {"model", "claude-opus-4-8"}}).result_int(),
            200);
  ASSERT_EQ(backend_.request("DELETE", "/api/orchestrator/projects/atlas").result_int(), 200);
  EXPECT_EQ(backend_.request("GET", "/api/orchestrator/projects/atlas/vcs").result_int(), 404);

  // A new project under the same name starts with nothing.
  ASSERT_EQ(backend_
                .post_json("/api/orchestrator/projects",
                           {{"name", "Atlas"}, {"path", (folder_.path() / "atlas2").string()}})
                .result_int(),
            201);
  EXPECT_EQ(get("vcs")["provider"], nullptr);
  EXPECT_EQ(get("llm")["configured"], false);
  const auto rows = backend_.app().db.read([](storage::Connection& c) {
    return c.query_one("SELECT count(*) FROM project_integrations",
                       [](const storage::Statement& r) { return r.integer(0); });
  });
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->value_or(-1), 0);
}

TEST_F(Integrations, ConcurrentSavesLeaveOneWholeSetting) {
  std::vector<std::thread> writers;
  for (int i = 0; i < 6; ++i) {
    writers.emplace_back([this, i] {
      const auto owner = "owner" + std::to_string(i);
      EXPECT_EQ(
          put("vcs", {{"provider", "github"}, {"config", {{"owner", owner}, {"repo", owner}}}})
              .result_int(),
          200);
    });
  }
  for (auto& writer : writers) writer.join();
  // Whichever came last, its owner and repo belong together.
  const auto config = get("vcs")["config"];
  EXPECT_EQ(config["owner"], config["repo"]);
}

}  // namespace
}  // namespace kestrova::test
