// The secret store and the credential endpoints: names checked, values stored in a private
// file and never answered, logged or journaled.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "logging/log.hpp"
#include "secrets/secret_store.hpp"
#include "test_backend.hpp"

namespace kestrova::test {
namespace {

using nlohmann::json;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> stored_names(TestBackend& backend) {
  const auto answer = backend.request("GET", "/api/connections/credentials");
  EXPECT_EQ(answer.result_int(), 200);
  return json_body(answer)["stored_names"].get<std::vector<std::string>>();
}

TEST(SecretStore, NamesAreLettersDigitsAndUnderscore) {
  for (const char* good : {"ANTHROPIC_API_KEY", "a", "GH_TOKEN_2", "lower_case"}) {
    EXPECT_TRUE(secrets::valid_name(good)) << good;
  }
  const std::vector<std::string> bad_names{"",    "A-B", "A B",
                                           "../x", "A/B", "A=B",
                                           "KEY\n", "A.B", std::string(129, 'A'),
                                           std::string("A\0B", 3)};
  for (const auto& bad : bad_names) {
    EXPECT_FALSE(secrets::valid_name(bad)) << bad;
  }
}

TEST(SecretStore, DamagedFileIsRefusedNotOverwritten) {
  const auto dir = std::filesystem::temp_directory_path() / ("kestrova-secrets-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "secrets.json";
  std::ofstream(file) << "{\"A\": \"1\", broken";
  secrets::FileSecretStore store(file);
  EXPECT_FALSE(store.put("B", "2"));
  EXPECT_FALSE(store.names());
  EXPECT_EQ(read_all(file), "{\"A\": \"1\", broken");
  std::filesystem::remove_all(dir);
}

class Secrets : public ::testing::Test {
 protected:
  void SetUp() override {
    tap_ = logging::add_tap([this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_ += line;
      log_ += '\n';
    });
  }

  std::string log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  TestBackend backend_;
  std::mutex log_mutex_;
  std::string log_;
  logging::TapHandle tap_;
};

TEST_F(Secrets, StoredValueIsNeverAnsweredLoggedOrJournaled) {
  const std::string value = "sk-ant-journey-93f1c0a7e2";
  std::vector<ClientResponse> answers;
  answers.push_back(backend_.post_json("/api/orchestrator/secrets",
                                       {{"name", "ANTHROPIC_API_KEY"}, {"value", "  " + value + "  "}}));
  ASSERT_EQ(answers.back().result_int(), 200);
  answers.push_back(backend_.request("GET", "/api/connections/credentials"));
  answers.push_back(backend_.request("GET", "/api/orchestrator/secrets"));
  answers.push_back(backend_.request("GET", "/api/agent/settings"));
  answers.push_back(backend_.post_json("/api/agent/settings", {{"provider", "anthropic"}}));
  answers.push_back(backend_.request("GET", "/api/connections/integrations"));
  answers.push_back(backend_.request("GET", "/api/orchestrator/providers"));
  TempDir projects;
  answers.push_back(
      backend_.post_json("/api/orchestrator/projects", {{"name", "Vault"}, {"path", (projects.path() / "vault").string()}}));
  answers.push_back(backend_.put_json("/api/orchestrator/projects/vault/llm", {{"provider", "anthropic"}}));
  for (const char* area : {"tracker", "vcs", "llm"}) {
    answers.push_back(backend_.request("GET", std::string("/api/orchestrator/projects/vault/") + area));
  }
  answers.push_back(backend_.post_json("/api/diagnostics/send", {{"tail_lines", 500}}));
  ASSERT_EQ(answers.back().result_int(), 200);
  for (const auto& answer : answers) EXPECT_EQ(answer.body().find(value), std::string::npos) << answer.body();

  const auto credentials = json_body(answers[1]);
  EXPECT_EQ(credentials["stored_names"], json({"ANTHROPIC_API_KEY"}));
  EXPECT_EQ(credentials["credentials"][0],
            json({{"name", "ANTHROPIC_API_KEY"},
                  {"label", "Anthropic API key"},
                  {"stored", true},
                  {"providers", {{{"display_name", "Anthropic (Claude)"}, {"kind", "llm"}}}},
                  {"kind", "password"}}));
  EXPECT_EQ(json_body(answers[2]), json({"ANTHROPIC_API_KEY"}));

  // Kept as sent (the UI trims), in a file only the user can read.
  const auto file = backend_.data_dir() / "secrets.json";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto stored = backend_.app().secret_store->get("ANTHROPIC_API_KEY");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value_or(""), "  " + value + "  ");

  EXPECT_EQ(log().find(value), std::string::npos);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(backend_.data_dir())) {
    if (entry.is_regular_file() && entry.path() != file) {
      EXPECT_EQ(read_all(entry.path()).find(value), std::string::npos) << entry.path();
    }
  }

  ASSERT_EQ(backend_.request("DELETE", "/api/orchestrator/secrets/ANTHROPIC_API_KEY").result_int(), 200);
  EXPECT_TRUE(stored_names(backend_).empty());
  EXPECT_EQ(read_all(file).find(value), std::string::npos);
  // Removing what is not there is fine.
  EXPECT_EQ(backend_.request("DELETE", "/api/orchestrator/secrets/ANTHROPIC_API_KEY").result_int(), 200);
}

TEST_F(Secrets, BadRequestsAreRefusedAndStoreNothing) {
  const std::vector<json> bad{
      {{"name", "BAD-NAME"}, {"value", "v"}},
      {{"name", "../../etc/passwd"}, {"value", "v"}},
      {{"name", ""}, {"value", "v"}},
      {{"name", 7}, {"value", "v"}},
      {{"value", "v"}},
      {{"name", "GOOD"}, {"value", ""}},
      {{"name", "GOOD"}, {"value", 5}},
      {{"name", "GOOD"}},
      {{"name", "GOOD"}, {"value", std::string(secrets::kMaxValueBytes + 1, 'x')}},
      json::array({"GOOD", "v"}),
  };
  for (const auto& body : bad) {
    const auto answer = backend_.post_json("/api/orchestrator/secrets", body);
    EXPECT_EQ(answer.result_int(), 422) << body.dump().substr(0, 80);
    EXPECT_TRUE(json_body(answer).contains("detail"));
  }
  // An encoded slash never reaches the store as a name.
  EXPECT_EQ(backend_.request("DELETE", "/api/orchestrator/secrets/A%2FB").result_int() / 100, 4);
  EXPECT_EQ(backend_.request("DELETE", "/api/orchestrator/secrets/A-B").result_int(), 422);
  EXPECT_TRUE(stored_names(backend_).empty());
}

TEST_F(Secrets, UnknownStoredNamesAreListedAsUsedByNothing) {
  ASSERT_EQ(backend_.post_json("/api/orchestrator/secrets", {{"name", "MY_OWN_TOKEN"}, {"value", "x1"}}).result_int(),
            200);
  const auto list = json_body(backend_.request("GET", "/api/connections/credentials"));
  const auto& last = list["credentials"].back();
  EXPECT_EQ(last["name"], "MY_OWN_TOKEN");
  EXPECT_EQ(last["stored"], true);
  EXPECT_EQ(last["providers"], json::array());
}

TEST_F(Secrets, ConcurrentStoresAreAllKept) {
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([this, i] {
      EXPECT_EQ(backend_.post_json("/api/orchestrator/secrets",
                                   {{"name", "TOKEN_" + std::to_string(i)}, {"value", "v" + std::to_string(i)}})
                    .result_int(),
                200);
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(stored_names(backend_).size(), 8u);
}

}  // namespace
}  // namespace kestrova::test
