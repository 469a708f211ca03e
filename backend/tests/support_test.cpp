#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_backend.hpp"
#include "test_files.hpp"

namespace kestrova::api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::read_text;

std::size_t files_in(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

class SupportTest : public ::testing::Test {
 protected:
  // Secrets of several forms, planted in the journal and in requests.
  static constexpr const char* kSecrets[] = {
      "sk-proj-PLANTEDabcdefghijklmnop",   "ghp_PLANTEDabcdefghijklmnopqrstuvwxyz",
      "PLANTED-bearer-credential",         "PLANTED-password-value",
      "PLANTED-env-value-of-a-secret-var",
  };

  SupportTest() : backend_({}, journal::Redactor({"PLANTED-env-value-of-a-secret-var"})) {}

  void plant_secrets_in_the_journal() {
    logging::info(std::string("kestrova-backend provider key ") + kSecrets[0]);
    logging::info(std::string("kestrova-backend clone with ") + kSecrets[1]);
    logging::info(std::string("kestrova-backend header Authorization: Bearer ") + kSecrets[2]);
    logging::info(std::string("kestrova-backend config password=") + kSecrets[3]);
    logging::info(std::string("kestrova-backend env ") + kSecrets[4]);
    // An entry that reached the disk unredacted (an older build, a hand edit): the bundle
    // redacts again.
    std::ofstream(backend_.data_dir() / "logs" / "journal.jsonl", std::ios::app)
        << json{{"at", "2026-12-16T00:00:00Z"}, {"text", std::string("raw ") + kSecrets[0]}}.dump()
        << "\n";
  }

  void expect_no_secret_in(const std::string& text) {
    for (const char* secret : kSecrets) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " leaked";
    }
    EXPECT_EQ(text.find("PLANTED"), std::string::npos);
  }

  std::int64_t ticket_rows() {
    return backend_.app()
        .db
        .read([](storage::Connection& c) -> Result<std::int64_t> {
          auto query = c.prepare("SELECT count(*) FROM support_tickets");
          if (!query || !query->step()) return Error{"no count"};
          return query->integer(0);
        })
        .value();
  }

  test::TestBackend backend_;
};

TEST_F(SupportTest, DiagnosticsBundleTheJournalTailWithoutSecrets) {
  plant_secrets_in_the_journal();
  const auto response =
      backend_.post_json("/api/diagnostics/send",
                         {{"tail_lines", 500}, {"note", std::string("my key is ") + kSecrets[0]}});
  ASSERT_EQ(response.result_int(), 200) << response.body();
  const auto body = test::json_body(response);

  const fs::path bundle = body["delivered"].get<std::string>();
  EXPECT_EQ(bundle.parent_path(), backend_.data_dir() / "support");
  ASSERT_TRUE(fs::exists(bundle));
  EXPECT_EQ(body["bytes"], fs::file_size(bundle));
  EXPECT_TRUE(body["ticket_id"].get<std::string>().starts_with("KST-"));
  struct stat info {};
  ASSERT_EQ(::stat(bundle.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);

  const auto text = read_text(bundle);
  expect_no_secret_in(text);
  const auto content = json::parse(text);
  EXPECT_EQ(content["ticket_id"], body["ticket_id"]);
  EXPECT_EQ(content["entries"].size(), body["line_count"]);
  EXPECT_EQ(content["note"], "my key is sk-[REDACTED]");
  EXPECT_NE(text.find("Authorization: Bearer [REDACTED]"), std::string::npos);
  EXPECT_NE(text.find("raw sk-[REDACTED]"), std::string::npos);
  EXPECT_EQ(ticket_rows(), 1);
}

TEST_F(SupportTest, DiagnosticsTakeAtMostTheRequestedTail) {
  for (int i = 0; i < 20; ++i) logging::info("kestrova-backend filler " + std::to_string(i));
  const auto three =
      test::json_body(backend_.post_json("/api/diagnostics/send", {{"tail_lines", 3}}));
  EXPECT_EQ(three["line_count"], 3);
  const auto bundle = json::parse(read_text(three["delivered"].get<std::string>()));
  // The request's own log line comes after the bundle is made, so the tail ends with filler.
  EXPECT_EQ(bundle["entries"].back()["text"], "kestrova-backend filler 19");

  // No body at all asks for the defaults.
  const auto defaults = backend_.request("POST", "/api/diagnostics/send");
  EXPECT_EQ(defaults.result_int(), 200) << defaults.body();
}

TEST_F(SupportTest, FeedbackIsFiledWithItsTicketAndOptionalDiagnostics) {
  plant_secrets_in_the_journal();
  const auto response = backend_.post_json(
      "/api/feedback", {{"message", std::string("  The build broke; token=") + kSecrets[3] + "  "},
                        {"include_diagnostics", true},
                        {"screenshot_b64", nullptr},
                        {"contact_email", "ada@example.com"}});
  ASSERT_EQ(response.result_int(), 200) << response.body();
  const auto body = test::json_body(response);
  EXPECT_TRUE(body["ticket_id"].get<std::string>().starts_with("KST-"));
  const auto text = read_text(body["delivered"].get<std::string>());
  expect_no_secret_in(text);
  const auto content = json::parse(text);
  EXPECT_EQ(content["message"], "The build broke; token=[REDACTED]");
  EXPECT_EQ(content["contact_email"], "ada@example.com");
  EXPECT_GT(content["entries"].size(), 0u);

  const auto plain = test::json_body(backend_.post_json("/api/feedback", {{"message", "Nice"}}));
  EXPECT_TRUE(json::parse(read_text(plain["delivered"].get<std::string>()))["entries"].empty());
  EXPECT_NE(plain["ticket_id"], body["ticket_id"]);
  EXPECT_EQ(ticket_rows(), 2);
}

TEST_F(SupportTest, RefusesBadBodiesWithoutFilingAnything) {
  struct Case {
    const char* target;
    std::string body;
    unsigned status;
    const char* detail;
  };
  const Case cases[] = {
      {"/api/feedback", R"({"message": ""})", 422, "message required"},
      {"/api/feedback", R"({"message": "  \n\t "})", 422, "message required"},
      {"/api/feedback", R"({"include_diagnostics": true})", 422, "message required"},
      {"/api/feedback", R"({"message": 5})", 400, "message must be a string"},
      {"/api/feedback", R"({"message": "hi", "include_diagnostics": "yes"})", 400,
       "include_diagnostics must be a boolean"},
      {"/api/feedback", R"({"message": "hi", "contact_email": "not an address"})", 400,
       "contact_email is not an e-mail address"},
      {"/api/feedback", R"({"message": "hi", "screenshot_b64": "%%%"})", 400,
       "screenshot_b64 must be base64 text or null"},
      {"/api/feedback", R"({"message": ")" + std::string(20001, 'x') + R"("})", 400,
       "message is too long (at most 20000 characters)"},
      {"/api/feedback", R"(["message"])", 400, "request body must be a JSON object"},
      {"/api/feedback", "", 400, "request body is not valid JSON"},
      {"/api/diagnostics/send", "{oops", 400, "request body is not valid JSON"},
      {"/api/diagnostics/send", R"({"tail_lines": 0})", 400,
       "tail_lines must be a positive integer"},
      {"/api/diagnostics/send", R"({"tail_lines": "500"})", 400,
       "tail_lines must be a positive integer"},
      {"/api/diagnostics/send", R"({"tail_lines": 2.5})", 400,
       "tail_lines must be a positive integer"},
      {"/api/diagnostics/send", R"({"note": 7})", 400, "note must be a string or null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    const auto response =
        backend_.request("POST", c.target, c.body, "Content-Type: application/json\r\n");
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(test::json_body(response), json({{"detail", c.detail}}));
  }
  EXPECT_EQ(files_in(backend_.data_dir() / "support"), 0u);
  EXPECT_EQ(ticket_rows(), 0);
}

}  // namespace
}  // namespace kestrova::api
