// The agent's file writes and the saving of its threads when things go wrong: links that lead
// out of the project, a full disk, leftovers of an interrupted write.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent_test_support.hpp"
#include "private_tmpfs.hpp"
#include "util/file_replace.hpp"

namespace kestrova::agent_test {
namespace {

class AgentWrites : public AgentTest {
 protected:
  // The preview of the one write_file result of `/write PATH` with `lines`.
  std::string write(const std::string& path, const std::string& lines) {
    const auto results = of(chat_frames("/write " + path + "\n" + lines), "tool_result");
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? "" : results[0].data["preview"].get<std::string>();
  }
};

TEST_F(AgentWrites, NeverWritesThroughALinkToAFileOutside) {
  const auto outside = work_.path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "shared.md") << "theirs";
  // A link whose target does not exist yet, and a second name of a file outside.
  fs::create_symlink(outside / "evil.md", project_dir_ / "evil.md");
  fs::create_hard_link(outside / "shared.md", project_dir_ / "shared.md");
  for (const char* path : {"evil.md", "shared.md"}) {
    EXPECT_EQ(write(path, "mine").rfind("Error: ", 0), 0u) << path;
  }
  EXPECT_FALSE(fs::exists(outside / "evil.md"));
  EXPECT_EQ(read_text(outside / "shared.md"), "theirs");

  // A file replaced by a write keeps its mode.
  const auto script = project_dir_ / "run.sh";
  std::ofstream(script) << "echo old\n";
  fs::permissions(script, fs::perms(0755));
  EXPECT_EQ(write("run.sh", "echo new").rfind("Updated", 0), 0u);
  EXPECT_EQ(read_text(script), "echo new");
  EXPECT_EQ(fs::status(script).permissions(), fs::perms(0755));
}

TEST_F(AgentWrites, AFullDiskKeepsTheOldFile) {
  std::string why_not;
  auto disk = test::PrivateTmpfs::mount("size=256k", why_not);
  if (!disk) GTEST_SKIP() << why_not;
  restart();  // its threads must see the mount
  const auto folder = disk->path() / "small";
  ASSERT_EQ(
      backend()
          .post_json("/api/orchestrator/projects", {{"name", "Small"}, {"path", folder.string()}})
          .result_int(),
      201);
  std::ofstream(folder / "keep.md") << "old text";
  disk->fill();

  const auto answer = backend().post_json(
      "/api/agent/chat", {{"thread_id", "small"},
                          {"text", "/write keep.md\n" + std::string(200 * 1024, 'x')},
                          {"project_id", "small"},
                          {"language", "en"}});
  const auto results = of(parse_frames(answer.body()), "tool_result");
  ASSERT_EQ(results.size(), 1u) << answer.body();
  EXPECT_EQ(results[0].data["preview"].get<std::string>().rfind("Error: ", 0), 0u);
  EXPECT_EQ(read_text(folder / "keep.md"), "old text");
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(files::is_temporary_name(entry.path().filename().string())) << entry.path();
  }
}

TEST_F(AgentWrites, LeftoversOfAnInterruptedWriteGoAtStart) {
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto leftover = project_dir_ / "docs" / files::temporary_name();
  // Names like ours but not ours are the user's, however old.
  const fs::path kept[] = {project_dir_ / "notes.txt.tmp-20240101", project_dir_ / "plan.md.tmp-7KQ2M9XA",
                           project_dir_ / "mine.tmp-notours", project_dir_ / ".kestrova-tmp-short",
                           project_dir_ / ".git" / files::temporary_name()};
  std::vector<fs::path> all(std::begin(kept), std::end(kept));
  all.push_back(leftover);
  for (const auto& file : all) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "partial";
    fs::last_write_time(file, an_hour_ago);
  }
  restart();
  EXPECT_TRUE(eventually([&] { return !fs::exists(leftover); }));
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(AgentWrites, AReplyThatCannotBeSavedEndsWithAnError) {
  std::string why_not;
  auto disk = test::PrivateTmpfs::mount("size=8m", why_not);
  if (!disk) GTEST_SKIP() << why_not;
  backend_.reset();
  const auto data = disk->path() / "data";
  fs::create_directories(data);
  backend_ = std::make_unique<TestBackend>(data);
  const auto folder = work_.path() / "kept";
  ASSERT_EQ(
      backend()
          .post_json("/api/orchestrator/projects", {{"name", "Kept"}, {"path", folder.string()}})
          .result_int(),
      201);
  disk->fill();

  const auto answer = backend().post_json(
      "/api/agent/chat",
      {{"thread_id", "t"}, {"text", "/echo hello"}, {"project_id", "kept"}, {"language", "en"}});
  ASSERT_EQ(answer.result_int(), 200) << answer.body();
  const auto frames = parse_frames(answer.body());
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().event, "error");
  EXPECT_TRUE(of(frames, "done").empty());

  // With room again the next reply is saved and ends as usual.
  disk->drain();
  const auto again = backend().post_json(
      "/api/agent/chat",
      {{"thread_id", "t"}, {"text", "/echo again"}, {"project_id", "kept"}, {"language", "en"}});
  EXPECT_EQ(parse_frames(again.body()).back().event, "done");
  backend_.reset();
}

}  // namespace
}  // namespace kestrova::agent_test
