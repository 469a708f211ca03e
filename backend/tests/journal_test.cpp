#include "journal/journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_backend.hpp"

namespace kestrova::journal {
namespace {

std::vector<std::string> texts(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.text);
  return out;
}

TEST(Journal, KeepsTheNewestEntriesRedactedAndCapped) {
  test::TempDir dir;
  auto opened = Journal::open(dir.path(), Redactor({"env-secret-value"}), Options{3});
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto& journal = *opened.value();
  for (int i = 1; i <= 8; ++i) journal.append("event " + std::to_string(i));
  journal.append("token=abc env-secret-value");

  // Three per file, the current and the previous one: the last six survive.
  EXPECT_EQ(texts(journal.tail(100)),
            (std::vector<std::string>{"event 4", "event 5", "event 6", "event 7", "event 8",
                                      "token=[REDACTED] [REDACTED]"}));
  EXPECT_EQ(texts(journal.tail(2)),
            (std::vector<std::string>{"event 8", "token=[REDACTED] [REDACTED]"}));

  // Nothing unredacted reached the disk, and the files are the user's alone.
  for (const char* name : {"journal.jsonl", "journal.1.jsonl"}) {
    std::ifstream file(dir.path() / name);
    const std::string content((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(content.find("env-secret-value"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
  }
}

TEST(Journal, SurvivesATornLineAndContinuesAfterReopening) {
  test::TempDir dir;
  {
    auto journal = Journal::open(dir.path(), Redactor(), Options{10}).value();
    journal->append("before");
  }
  std::ofstream(dir.path() / "journal.jsonl", std::ios::app)
      << R"({"at":"2026-01-01T00:00:00Z","te)"
      << "\n";
  auto journal = Journal::open(dir.path(), Redactor(), Options{10}).value();
  journal->append("after");
  EXPECT_EQ(texts(journal->tail(10)), (std::vector<std::string>{"before", "after"}));
}

TEST(Journal, ReceivesEveryLoggedLineThroughItsTap) {
  test::TempDir dir;
  auto journal = Journal::open(dir.path(), Redactor(), Options{}).value();
  {
    const auto tap = Journal::tap_logging(journal);
    logging::info("kestrova-backend tapped line");
  }
  logging::info("kestrova-backend after the tap");
  EXPECT_EQ(texts(journal->tail(10)), (std::vector<std::string>{"kestrova-backend tapped line"}));
}

}  // namespace
}  // namespace kestrova::journal
