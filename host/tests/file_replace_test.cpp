#include "platform/linux/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "deeplink/xdg_registration.h"

namespace kestrova::platform::linux_impl {
namespace {

namespace fs = std::filesystem;

const std::string kOurs = "x-scheme-handler/kestrova=dev.kestrova.desktop";

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

Status register_handler(const fs::path& mimeapps) {
  return edit_file(mimeapps, [](std::string_view existing) {
    return deeplink::with_default_handler(existing, "x-scheme-handler/kestrova",
                                          "dev.kestrova.desktop");
  });
}

// Names in `dir` other than `keep`: leftovers such as temporary files.
std::set<std::string> other_files(const fs::path& dir, const std::set<std::string>& keep) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto name = entry.path().filename().string();
    if (!keep.contains(name)) names.insert(name);
  }
  return names;
}

class ConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("kestrova-mimeapps-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "config");
  }
  void TearDown() override {
    fs::permissions(root, fs::perms::owner_all);
    fs::remove_all(root);
  }
  fs::path root;
};

TEST_F(ConfigFolder, EditsThroughLinksAndKeepsWhatIsThere) {
  const std::string others = "[Added Associations]\ntext/plain=editor.desktop\n";
  const struct {
    const char* name;
    std::function<void(const fs::path& root)> setup;
    const char* file_with_result;  // where the edited text must end up, under root
    bool ok;
  } cases[] = {
      {"a plain file keeps its other lines and its permissions",
       [&](const fs::path& r) {
         write(r / "config/mimeapps.list", others);
         fs::permissions(r / "config/mimeapps.list", fs::perms(0640));
       },
       "config/mimeapps.list", true},
      {"a link to a file elsewhere stays a link",
       [&](const fs::path& r) {
         write(r / "dotfiles/mimeapps.list", others);
         fs::create_symlink("../dotfiles/mimeapps.list", r / "config/mimeapps.list");
       },
       "dotfiles/mimeapps.list", true},
      {"a chain of links is followed to its end",
       [&](const fs::path& r) {
         write(r / "dotfiles/real.list", others);
         fs::create_symlink(r / "dotfiles/real.list", r / "dotfiles/mimeapps.list");
         fs::create_symlink("../dotfiles/mimeapps.list", r / "config/mimeapps.list");
       },
       "dotfiles/real.list", true},
      {"a link whose target does not exist yet gets that target",
       [&](const fs::path& r) {
         fs::create_directories(r / "dotfiles");
         fs::create_symlink("../dotfiles/mimeapps.list", r / "config/mimeapps.list");
       },
       "dotfiles/mimeapps.list", true},
      {"a link into a folder that does not exist is refused",
       [&](const fs::path& r) {
         fs::create_symlink(r / "unmounted/mimeapps.list", r / "config/mimeapps.list");
       },
       nullptr, false},
      {"a link loop is refused",
       [&](const fs::path& r) {
         fs::create_symlink(r / "config/other.list", r / "config/mimeapps.list");
         fs::create_symlink(r / "config/mimeapps.list", r / "config/other.list");
       },
       nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::create_directories(root / "config");
    c.setup(root);
    const bool was_link = fs::is_symlink(fs::symlink_status(root / "config/mimeapps.list"));
    const std::string before = read(root / "config/mimeapps.list");

    const auto result = register_handler(root / "config/mimeapps.list");

    EXPECT_EQ(result.ok(), c.ok) << (result ? "" : result.error().message);
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(root / "config/mimeapps.list")), was_link);
    if (c.ok) {
      const std::string after = read(root / c.file_with_result);
      EXPECT_NE(after.find(kOurs), std::string::npos) << after;
      if (!before.empty()) {
        EXPECT_NE(after.find(others), std::string::npos) << after;
      }
      EXPECT_EQ(read(root / "config/mimeapps.list"), after);
    } else {
      EXPECT_FALSE(fs::exists(root / "unmounted"));
    }
    if (std::string_view(c.name).starts_with("a plain file")) {
      EXPECT_EQ(fs::status(root / "config/mimeapps.list").permissions(), fs::perms(0640));
    }
    for (const char* dir : {"config", "dotfiles"}) {
      if (!fs::exists(root / dir)) continue;
      EXPECT_EQ(other_files(root / dir, {"mimeapps.list", "other.list", "real.list"}),
                std::set<std::string>{})
          << dir;
    }
  }
}

// A file the user's account cannot read is left exactly as it is, never
// replaced by a file with only our line. Root reads everything, so under root
// the edit runs in a child process that has dropped to an ordinary user.
TEST_F(ConfigFolder, LeavesAnUnreadableFileUntouched) {
  const auto file = root / "config/mimeapps.list";
  const std::string secret = "[Default Applications]\ntext/html=browser.desktop\n";
  write(file, secret);
  fs::permissions(file, fs::perms::none);

  auto attempt = [&]() -> bool { return register_handler(file).ok(); };
  bool succeeded = false;
  if (geteuid() == 0) {
    fs::permissions(root / "config", fs::perms::all);  // the folder itself stays writable
    fs::permissions(root, fs::perms::all);
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      _exit(attempt() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not drop to an ordinary user";
    succeeded = WEXITSTATUS(status) == 0;
  } else {
    succeeded = attempt();
  }

  EXPECT_FALSE(succeeded);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read(file), secret);
  EXPECT_EQ(other_files(root / "config", {"mimeapps.list"}), std::set<std::string>{});
}

// Two starts registering at once each write a whole file of their own; the
// result is one of them complete, never a mix, and nothing is left behind.
TEST_F(ConfigFolder, ConcurrentWritersNeverShareATemporaryFile) {
  const auto file = root / "config/mimeapps.list";
  std::vector<std::string> texts;
  for (char c : std::string("abcdefgh")) texts.emplace_back(1 << 20, c);

  std::vector<std::thread> writers;
  std::vector<int> ok(texts.size(), 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    writers.emplace_back([&, i] { ok[i] = replace_file_if_changed(file, texts[i]).ok(); });
  }
  for (auto& w : writers) w.join();

  EXPECT_EQ(std::count(ok.begin(), ok.end(), 1), static_cast<long>(texts.size()));
  const std::string result = read(file);
  EXPECT_NE(std::find(texts.begin(), texts.end(), result), texts.end())
      << "a mixed or partial file of " << result.size() << " bytes";
  EXPECT_EQ(other_files(root / "config", {"mimeapps.list"}), std::set<std::string>{});
}

}  // namespace
}  // namespace kestrova::platform::linux_impl
