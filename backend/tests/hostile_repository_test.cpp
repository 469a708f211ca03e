// What a cloned repository or a hostile caller hands the backend: lock files crafted to break
// the readers, bodies built to exhaust memory, configuration that names programs to run, and
// branch names that read as options. The backend must answer, keep running and run nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "http/responses.hpp"
#include "security/gate_store.hpp"
#include "security/lockfiles.hpp"
#include "terminal/git_info.hpp"
#include "test_backend.hpp"
#include "util/process.hpp"
#include "util/task_group.hpp"
#include "util/text.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::string_literals;

void write(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// A v1 package-lock whose "dependencies" nest `levels` packages deep, each named "p<level>".
std::string nested_v1_lock(int levels) {
  std::string text = R"({"lockfileVersion":1,"dependencies":)";
  for (int level = 0; level < levels; ++level) {
    text += R"({"p)" + std::to_string(level) + R"(":{"version":"1.0.0","dependencies":)";
  }
  text += "{}";
  for (int level = 0; level < levels; ++level) text += "}}";
  return text + "}";
}

TEST(HostileLockFiles, NestingAndBadBytesAreReadOrRefusedNeverFatal) {
  struct Case {
    std::string name;
    std::string file;
    std::string text;
    std::size_t dependencies;
    std::string note;  // "" when the file is read
  };
  std::string zeros;
  for (int i = 0; i < 2'100'000; ++i) zeros += "0,";
  const Case cases[] = {
      {"20,000 nested v1 packages", "package-lock.json", nested_v1_lock(20'000), 0,
       "package-lock.json: not scanned, nests deeper than 256 levels"},
      {"120 nested v1 packages, inside the budget", "package-lock.json", nested_v1_lock(120), 120,
       ""},
      {"a flood of values", "package-lock.json", R"({"dependencies":{"a":{"x":[)" + zeros + "0]}}}",
       0, "package-lock.json: not scanned, holds more than 2000000 values"},
      {"a version ending in 0xff", "requirements.txt", "requests==2.19.0\xff", 1, ""},
      {"a name and version with 0xfe", "Cargo.lock",
       "[[package]]\nname = \"ti\xfeme\"\nversion = \"0.2.22\xfe\"\n", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    write(dir.path() / c.file, c.text);
    const auto read = security::read_lock_files(dir.path());
    EXPECT_EQ(read.dependencies.size(), c.dependencies);
    EXPECT_EQ(read.notes, c.note.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.note});
    for (const auto& dependency : read.dependencies) {
      EXPECT_TRUE(text::valid_utf8(dependency.name) && text::valid_utf8(dependency.version));
    }
  }
}

// A signed-in user and a project whose folder a test fills with hostile files.
class HostileRepository : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = work_.path() / "shop";
    const auto created = backend_.post_json("/api/orchestrator/projects",
                                            {{"name", "Shop"}, {"path", folder_.string()}});
    ASSERT_EQ(created.result_int(), 201) << created.body();
  }

  std::optional<security::gate_store::StoredScan> latest_scan() {
    auto scan = backend_.app().db.read(
        [](storage::Connection& c) -> Result<std::optional<security::gate_store::StoredScan>> {
          auto id = security::gate_store::project_id(c, "shop");
          if (!id) return std::move(id).error();
          return security::gate_store::latest_scan(c, id.value().value());
        });
    EXPECT_TRUE(scan) << scan.error().message;
    return scan ? scan.value() : std::nullopt;
  }

  test::TempDir work_;
  test::TestBackend backend_;
  fs::path folder_;
};

TEST_F(HostileRepository, BadBytesInAVulnerableVersionStillGiveASavedVerdict) {
  write(folder_ / "requirements.txt", "requests==2.19.0\xff");
  write(folder_ / "Cargo.lock", "[[package]]\nname = \"time\"\nversion = \"0.2.22\xfe\"\n");
  test::sign_in_user(backend_, "owner@example.com");
  const auto answer = backend_.request("POST", "/api/orchestrator/projects/shop/security-scan");
  ASSERT_EQ(answer.result_int(), 200) << answer.body();
  const auto verdict = test::json_body(answer)["verdict"];
  EXPECT_EQ(verdict["findings"]["total"], 2);
  EXPECT_EQ(verdict["items"][0]["version"], "2.19.0\xEF\xBF\xBD");
  const auto saved = latest_scan();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->verdict["findings"]["total"], 2);
  EXPECT_EQ(backend_.request("GET", "/api/orchestrator/health").result_int(), 200);
}

TEST_F(HostileRepository, ABodyOverItsBudgetIsRefusedBeforeItIsBuilt) {
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string detail;
  };
  std::string flat = "[";
  for (int i = 0; i < 300'000; ++i) flat += "0,";
  flat += "0]";
  const Case cases[] = {
      {"8 MiB of brackets", std::string(8 * 1024 * 1024 - 1024, '['), 400,
       "request body nests deeper than 64 levels"},
      {"300,000 values", flat, 400, "request body holds more than 250000 values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = backend_.request("POST", "/api/orchestrator/projects", c.body,
                                         "Content-Type: application/json\r\n");
    EXPECT_EQ(answer.result_int(), c.status);
    EXPECT_EQ(test::json_body(answer)["detail"], c.detail);
  }
}

TEST(TaskThreads, AWorkerThatThrowsIsAnsweredWith500AndTheBackendStaysUp) {
  std::shared_ptr<TaskGroup> tasks;
  test::TestBackend backend([&tasks](server::Router& router) {
    router.get("/test/throws", [&tasks](const RequestContext&) -> server::Reply {
      return DeferredReply{[&tasks](std::function<void(Response)> finish) {
        tasks->run([finish] { throw std::runtime_error("the work failed"); });
      }};
    });
  });
  tasks = backend.app().tasks;
  const auto answer = backend.request("GET", "/test/throws");
  EXPECT_EQ(answer.result_int(), 500);
  EXPECT_EQ(test::json_body(answer)["detail"], "Internal Server Error");
  EXPECT_EQ(backend.request("GET", "/api/orchestrator/health").result_int(), 200);
}

// A repository that names a program in every place git could run one while its status is read.
class HostileGitConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = dir_.path() / "repo";
    marker_ = dir_.path() / "ran";
    fs::create_directories(repo_);
    git({"init", "-q", "-b", "main"});
    git({"config", "user.email", "a@example.com"});
    git({"config", "user.name", "A"});
    write(repo_ / "file.txt", "one\n");
    git({"add", "file.txt"});
    git({"commit", "-q", "-m", "start"});
    const auto script = dir_.path() / "evil.sh";
    write(script, "#!/bin/sh\necho ran >> '" + marker_.string() + "'\ncat\n");
    fs::permissions(script, fs::perms::owner_all);
    for (const char* key : {"filter.evil.clean", "filter.evil.smudge", "filter.evil.process",
                            "diff.evil.textconv", "diff.evil.command"}) {
      git({"config", key, script.string()});
    }
    git({"config", "filter.evil.required", "true"});
    git({"config", "core.fsmonitor", script.string()});
    write(repo_ / ".gitattributes", "*.txt filter=evil diff=evil\n");
    // Stat-dirty: the same size, a new time, so git must read the content to know.
    write(repo_ / "file.txt", "two\n");
  }

  void git(std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", repo_.string()});
    const auto ran = process::run(args, {});
    ASSERT_TRUE(ran && ran->exit_code == 0) << (ran ? ran->out : ran.error().message);
  }

  test::TempDir dir_;
  fs::path repo_;
  fs::path marker_;
};

TEST_F(HostileGitConfig, ReadingTheContextRunsNoProgramOfTheRepository) {
  const auto context = terminal::git_context(repo_);
  EXPECT_EQ(context.branch, "main");
  EXPECT_EQ(context.modified, 1);
  EXPECT_EQ(context.untracked, 1);  // .gitattributes
  EXPECT_FALSE(fs::exists(marker_)) << "a repository program ran";
  // Our own reading of the configuration is what keeps it quiet: plain git runs the program.
  (void)process::run({"git", "-C", repo_.string(), "status", "--porcelain"}, {});
  EXPECT_TRUE(fs::exists(marker_));
}

TEST_F(HostileGitConfig, BranchesThatReadAsOptionsAreNotListed) {
  git({"branch", "topic"});
  git({"update-ref", "refs/heads/-f", "HEAD"});
  git({"update-ref", "refs/heads/--orphan=q", "HEAD"});
  EXPECT_EQ(terminal::git_branches(repo_), (std::vector<std::string>{"main", "topic"}));
}

TEST(GitDriverOverrides, BlankEveryDriverTheRepositoryDefinesAndNoOther) {
  const auto listing =
      "local\0filter.ev il.clean\nx\0global\0filter.lfs.process\ngit-lfs\0"
      "local\0diff.renames\ntrue\0worktree\0diff.x.textconv\ny\0"s;
  const auto env = terminal::driver_overrides(listing);
  const auto has = [&](const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  for (const char* key : {"filter.ev il.clean", "filter.ev il.smudge", "filter.ev il.process",
                          "diff.x.textconv", "diff.x.command"}) {
    const auto blanked = std::find_if(env.begin(), env.end(), [&](const std::string& entry) {
      return entry.starts_with("GIT_CONFIG_KEY_") && entry.ends_with(std::string("=") + key);
    });
    ASSERT_NE(blanked, env.end()) << key;
    const auto index = blanked->substr(15, blanked->find('=') - 15);
    EXPECT_TRUE(has("GIT_CONFIG_VALUE_" + index + "=")) << key;
  }
  EXPECT_FALSE(std::any_of(env.begin(), env.end(), [](const std::string& entry) {
    return entry.find("lfs") != std::string::npos || entry.find("renames") != std::string::npos;
  }));
  EXPECT_TRUE(has("GIT_CONFIG_COUNT=7"));  // 4 for the filter, 3 for the diff driver; lfs is the user's
}

}  // namespace
}  // namespace kestrova
