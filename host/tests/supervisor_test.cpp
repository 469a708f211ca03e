#include "supervisor/supervisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "app/close_handler.h"
#include "platform/linux/process_control.h"
#include "platform/linux/sidecar.h"
#include "test_support.h"

namespace kestrova::supervisor {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

class RecordingEmitter final : public platform::EventEmitter {
 public:
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
    return Done{};
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

// The real launcher, made deterministic: spawn returns once the child listens,
// so "healthy on the first request" does not race the child's start-up.
class ListeningLauncher final : public platform::SidecarLauncher {
 public:
  ListeningLauncher(fs::path dir, std::uint16_t port) : real_(std::move(dir)), port_(port) {}
  Result<fs::path> locate(std::string_view name) override { return real_.locate(name); }
  Result<platform::SpawnedChild> spawn(const fs::path& program, const EnvList& env) override {
    auto child = real_.spawn(program, env);
    if (child)
      testing::wait_until([&] { return testing::port_accepts(port_); }, std::chrono::seconds(5));
    return child;
  }

 private:
  platform::linux_impl::LinuxSidecarLauncher real_;
  std::uint16_t port_;
};

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("kestrova-supervisor-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (auto child = backend.take()) processes.stop_child(*child, std::chrono::milliseconds(2000));
    for (auto& t : tasks) t.join();
    fs::remove_all(dir);
  }

  void install_fake_sidecar() {
    fs::copy_file(FAKE_SIDECAR_BIN, dir / "kestrova-backend");
    fs::permissions(dir / "kestrova-backend", fs::perms::owner_all);
  }

  void run(const std::string& statuses) {
    setenv("FAKE_HEALTH_STATUSES", statuses.c_str(), 1);
    SupervisorConfig config = default_supervisor_config();
    config.port = port;
    config.health_pause = std::chrono::milliseconds(50);
    ListeningLauncher launcher(dir, port);
    SupervisorContext ctx{
        .config = config,
        .resolve_resource_dir = [this]() -> Result<fs::path> { return dir; },
        .window = nullptr,
        .events = events,
        .processes = processes,
        .sidecar = launcher,
        .backend = backend,
        .host_env = platform::getenv_raw,
        .log = [log = log](std::string_view line) { (*log)(line); },
        .spawn_task = [this](std::function<void()> task) { tasks.emplace_back(std::move(task)); },
    };
    start_backend(ctx);
  }

  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events.events()) out.push_back(name + " " + payload.dump());
    return out;
  }

  fs::path dir;
  std::uint16_t port = testing::unused_port();
  RecordingEmitter events;
  platform::linux_impl::LinuxProcessControl processes;
  BackendHandle backend;
  std::shared_ptr<LogCapture> log = std::make_shared<LogCapture>();
  std::vector<std::thread> tasks;
};

TEST_F(SupervisorTest, HealthyAtOnceIsReadyWithAttemptZero) {
  install_fake_sidecar();
  run("200");
  EXPECT_EQ(event_names(), std::vector<std::string>{"backend-ready 0"});
  EXPECT_TRUE(backend.lock()->child().has_value());
}

TEST_F(SupervisorTest, NotReadyAnswersBecomeProgressUntilASuccess) {
  install_fake_sidecar();
  run("503,404,204");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"backend-progress 0", "backend-progress 1",
                                                     "backend-ready 2"}));
}

TEST_F(SupervisorTest, RelaysOutputAndTerminationOfTheChild) {
  install_fake_sidecar();
  run("200");
  // The close handler takes the child and asks it to stop; the relay then reports the end.
  const auto log_line = [this](std::string_view line) { (*log)(line); };
  ASSERT_TRUE(on_close_requested(backend, processes, log_line));
  EXPECT_FALSE(on_close_requested(backend, processes, log_line));
  for (auto& t : tasks) t.join();
  tasks.clear();
  auto lines = log->lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[backend] fake backend listening",
                       "[backend] fake backend stderr \xEF\xBF\xBD line",
                       "[backend] terminated: code none, signal 15",
                   }));
}

TEST_F(SupervisorTest, ABackendThatIgnoresTheStopRequestIsKilledAfterTheGracePeriod) {
  install_fake_sidecar();
  setenv("FAKE_IGNORE_TERM", "1", 1);
  run("200");
  unsetenv("FAKE_IGNORE_TERM");
  const auto log_line = [this](std::string_view line) { (*log)(line); };
  ASSERT_TRUE(on_close_requested(backend, processes, log_line, std::chrono::milliseconds(300)));
  for (auto& t : tasks) t.join();
  tasks.clear();
  const auto lines = log->lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[kestrova] backend did not stop within 300 ms - killed it"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[backend] terminated: code none, signal 9"),
            lines.end());
}

TEST_F(SupervisorTest, MissingSidecarEndsTheTaskWithOneLine) {
  run("200");
  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[kestrova] backend failed to start: sidecar not found: "))
      << lines[0];
  EXPECT_NE(lines[0].find((dir / "kestrova-backend").string()), std::string::npos);
  EXPECT_TRUE(events.events().empty());
  EXPECT_FALSE(backend.lock()->child().has_value());
}

TEST(SupervisorRules, AttemptCounterSaturates) {
  EXPECT_EQ(next_attempt(0), 1u);
  const auto max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(next_attempt(max - 1), max);
  EXPECT_EQ(next_attempt(max), max);
  EXPECT_EQ(health_url(8005), "http://127.0.0.1:8005/api/orchestrator/health");
}

}  // namespace
}  // namespace kestrova::supervisor
