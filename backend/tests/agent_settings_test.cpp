// Agent settings through the real server: defaults, merging, validation, and key presence
// that never shows a key.

#include <stdlib.h>

#include "agent_test_support.hpp"

namespace kestrova::agent_test {
namespace {

class AgentSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "AZURE_OPENAI_API_KEY"}) {
      ::unsetenv(name);
    }
  }
  void TearDown() override { ::unsetenv("ANTHROPIC_API_KEY"); }

  json settings() {
    const auto answer = backend_.request("GET", "/api/agent/settings");
    EXPECT_EQ(answer.result_int(), 200);
    return test::json_body(answer);
  }

  test::ClientResponse save(const json& change) {
    return backend_.post_json("/api/agent/settings", change);
  }

  TestBackend backend_;
};

TEST_F(AgentSettings, DefaultsAndKeysPresentWithoutTheirValues) {
  EXPECT_EQ(
      settings(),
      json({{"provider", "anthropic"},
            {"model", "claude-opus-4-8"},
            {"keys_present", {{"anthropic", false}, {"openai", false}, {"azure-openai", false}}},
            {"env_overrides", json::object()},
            {"models", {{"summary", ""}, {"embeddings", ""}}}}));
  const std::string secret = "sk-ant-test-4f9c2b7e1d";
  ::setenv("ANTHROPIC_API_KEY", secret.c_str(), 1);
  const auto answer = backend_.request("GET", "/api/agent/settings");
  EXPECT_EQ(test::json_body(answer)["keys_present"]["anthropic"], true);
  EXPECT_EQ(answer.body().find(secret), std::string::npos);
  EXPECT_EQ(save({{"provider", "anthropic"}}).body().find(secret), std::string::npos);
}

TEST_F(AgentSettings, SavesMergeOnlyTheFieldsSent) {
  ASSERT_EQ(save({{"provider", "openai"}, {"model", "gpt-5.4-mini"}}).result_int(), 200);
  ASSERT_EQ(save({{"provider", "openai"},
                  {"compaction_trigger_tokens", 120000},
                  {"trim_max_tokens", 0},
                  {"summary_model", " anthropic:claude-haiku-4-5 "}})
                .result_int(),
            200);
  ASSERT_EQ(save({{"language", "es"}}).result_int(), 200);
  auto now = settings();
  EXPECT_EQ(now["provider"], "openai");
  EXPECT_EQ(now["model"], "gpt-5.4-mini");
  EXPECT_EQ(now["env_overrides"], json({{"KESTROVA_OPENAI_MODEL", "gpt-5.4-mini"},
                                        {"KESTROVA_COMPACTION_TRIGGER_TOKENS", "120000"}}));
  EXPECT_EQ(now["models"]["summary"], "anthropic:claude-haiku-4-5");
  EXPECT_EQ(now["language"], "es");

  // 0 and empty texts put the defaults back.
  ASSERT_EQ(save({{"provider", "openai"},
                  {"compaction_trigger_tokens", 0},
                  {"model", ""},
                  {"summary_model", ""}})
                .result_int(),
            200);
  now = settings();
  EXPECT_EQ(now["model"], "gpt-5.5");
  EXPECT_EQ(now["env_overrides"], json::object());
  EXPECT_EQ(now["models"]["summary"], "");
}

TEST_F(AgentSettings, BadChangesAreRefusedWhole) {
  ASSERT_EQ(save({{"provider", "openai"}}).result_int(), 200);
  const std::vector<json> bad{
      {{"provider", "mistral"}},
      {{"provider", "anthropic"}, {"model", 7}},
      {{"provider", "anthropic"}, {"compaction_trigger_tokens", "100000"}},
      {{"trim_max_tokens", -1}},
      {{"trim_max_tokens", 1.5}},
      {{"model", "line\nbreak"}},
      {{"language", "en; DROP"}},
      {{"language", "fr"}},
      {{"language", 1}},
      json::array({1}),
  };
  for (const auto& change : bad) {
    const auto answer = save(change);
    EXPECT_EQ(answer.result_int(), 422) << change.dump();
    EXPECT_TRUE(test::json_body(answer).contains("detail"));
  }
  EXPECT_EQ(
      backend_.request("POST", "/api/agent/settings", "{", "Content-Type: application/json\r\n")
          .result_int(),
      400);
  EXPECT_EQ(settings()["provider"], "openai");
  EXPECT_EQ(settings()["env_overrides"], json::object());
}

// Two sections saving at once (Models and Context) each send only their own fields; both land.
TEST_F(AgentSettings, ConcurrentSavesOfDifferentSectionsAreBothKept) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    const auto tokens = 50000 + round;
    std::thread models([&] {
      EXPECT_EQ(save({{"provider", "openai"}, {"model", "gpt-5.4-mini-" + std::to_string(round)}})
                    .result_int(),
                200);
    });
    std::thread context([&] {
      EXPECT_EQ(save({{"provider", "openai"}, {"compaction_trigger_tokens", tokens}}).result_int(),
                200);
    });
    std::thread language([&] { EXPECT_EQ(save({{"language", round % 2 ? "es" : "en"}}).result_int(), 200); });
    models.join();
    context.join();
    language.join();
    const auto now = settings();
    ASSERT_EQ(now["model"], "gpt-5.4-mini-" + std::to_string(round));
    ASSERT_EQ(now["env_overrides"]["KESTROVA_COMPACTION_TRIGGER_TOKENS"], std::to_string(tokens));
    ASSERT_EQ(now["language"], round % 2 ? "es" : "en");
  }
}

// A key in the secret store counts as present, like one in the environment.
TEST_F(AgentSettings, StoredKeyCountsAsPresent) {
  ASSERT_EQ(backend_.post_json("/api/orchestrator/secrets",
                               {{"name", "OPENAI_API_KEY"}, {"value", "sk-stored-7d1e"}})
                .result_int(),
            200);
  const auto answer = backend_.request("GET", "/api/agent/settings");
  EXPECT_EQ(test::json_body(answer)["keys_present"],
            json({{"anthropic", false}, {"openai", true}, {"azure-openai", false}}));
  EXPECT_EQ(answer.body().find("sk-stored-7d1e"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::agent_test
