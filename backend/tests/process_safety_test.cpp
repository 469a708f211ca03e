// What the running backend shares with the rest of the machine: the browser pages that may call
// it, the commands it runs for the agent, the port, its log pipe and its descriptor budget.
// Each test runs the built kestrova-backend as the desktop host does.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "agent_test_support.hpp"
#include "backend_process.hpp"
#include "logging/log.hpp"
#include "test_backend.hpp"
#include "test_client.hpp"
#include "terminal/exec.hpp"
#include "util/launch.hpp"
#include "util/process.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Backend;
using test::Clock;

test::ClientResponse post(std::uint16_t port, std::string_view target, const json& body,
                          std::string_view headers = "") {
  return test::send_json(port, "POST", target, body, headers);
}

std::uint16_t free_port() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor probe(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

bool wait_for_file(const fs::path& file) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    if (fs::exists(file) && fs::file_size(file) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A connection that says nothing: a stalled or half-open client, as the server sees it. The
// socket may be made first and connected later, when no descriptor may be taken any more.
class IdleConnection {
 public:
  IdleConnection() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) ADD_FAILURE() << "cannot make a socket: " << std::strerror(errno);
  }
  explicit IdleConnection(std::uint16_t port) : IdleConnection() { connect_to(port); }
  ~IdleConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  IdleConnection(IdleConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  IdleConnection& operator=(IdleConnection&&) = delete;
  int fd() const { return fd_; }

  void connect_to(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
    }
  }

 private:
  int fd_;
};

class ProcessSafety : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env(const std::string& data = "data",
                                         const std::string& port = "0") {
    return {{"KESTROVA_BACKEND_PORT", port},
            {"KESTROVA_DATA_DIR", (root_.path() / data).string()},
            {"KESTROVA_SCRIPTED_TOKEN_DELAY_MS", "0"}};
  }

  // A project in `root/name`; its slug.
  std::string create_project(std::uint16_t port, const std::string& name) {
    const auto created = post(port, "/api/orchestrator/projects",
                              {{"name", name}, {"path", (root_.path() / name).string()}});
    EXPECT_EQ(created.result_int(), 201) << created.body();
    return test::json_body(created).value("slug", "");
  }

  static json run_body(const std::string& slug, const char* field, const json& value) {
    return {{"thread_id", "t1"}, {"project_id", slug}, {"language", "en"}, {field, value}};
  }

  // Accepting the command a chat proposed, naming its interrupt as the card does.
  static json accept(const test::ClientResponse& proposed) {
    const auto interrupts = agent_test::of(agent_test::parse_frames(proposed.body()), "interrupt");
    EXPECT_EQ(interrupts.size(), 1u) << proposed.body();
    json value = {{"type", "accept"}};
    if (!interrupts.empty()) value["interrupt_id"] = interrupts[0].data["interrupt_id"];
    return value;
  }

  test::TempDir root_;
};

TEST_F(ProcessSafety, DevServerOriginsOnlyWhenTheDevCommandNamesThem) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "shipped");
    auto settings = env(named ? "named" : "shipped");
    if (named) settings["KESTROVA_ALLOWED_ORIGINS"] = "http://127.0.0.1:5173,http://localhost:5173";
    Backend backend(settings);
    const auto port = backend.port();
    ASSERT_TRUE(port) << backend.output();
    for (const std::string origin : {"http://localhost:5173", "http://127.0.0.1:5173"}) {
      SCOPED_TRACE(origin);
      const auto chat = post(*port, "/api/agent/chat",
                             {{"thread_id", "t"}, {"text", "/echo hi"}, {"project_id", nullptr}},
                             "Origin: " + origin + "\r\n");
      EXPECT_EQ(chat.result_int(), named ? 200 : 403) << chat.body();
    }
    // The desktop app itself is always let in.
    EXPECT_EQ(
        test::get(*port, "/api/agent/history?thread_id=t", "Origin: kestrova-ui://localhost\r\n")
            .result_int(),
        200);
  }
}

TEST_F(ProcessSafety, ApprovedCommandsGetNeitherTheBackendsSecretsNorItsDescriptors) {
  const std::vector<std::pair<std::string, std::string>> withheld{
      {"KESTROVA_POSTHOG_KEY", "phc_withheld-posthog-key"},
      {"KESTROVA_SENTRY_DSN", "https://withheld-dsn@errors.example/1"},
      {"ANTHROPIC_API_KEY", "sk-ant-withheld-anthropic"},
      {"OPENAI_API_KEY", "sk-withheld-openai"},
      {"AZURE_OPENAI_API_KEY", "withheld-azure-key"},
  };
  auto settings = env();
  for (const auto& [name, value] : withheld) settings[name] = value;
  settings["MY_OWN_SETTING"] = "kept-for-my-commands";
  // The keys are here only to be withheld: the offline agent proposes the command.
  settings["KESTROVA_AGENT_PROVIDER"] = "scripted";
  Backend backend(settings);
  const auto port = backend.port();
  ASSERT_TRUE(port) << backend.output();
  const auto slug = create_project(*port, "clean");

  test::sign_in(*port);
  const auto proposed = post(*port, "/api/agent/chat",
                             run_body(slug, "text", "/shell env > env.txt; ls -l /proc/$$/fd"));
  ASSERT_EQ(proposed.result_int(), 200) << proposed.body();
  const auto ran =
      post(*port, "/api/agent/resume", run_body(slug, "resume_value", accept(proposed)));
  ASSERT_EQ(ran.result_int(), 200) << ran.body();

  const auto environment = agent_test::read_text(root_.path() / "clean" / "env.txt");
  EXPECT_NE(environment.find("MY_OWN_SETTING=kept-for-my-commands"), std::string::npos);
  EXPECT_NE(environment.find("PATH="), std::string::npos);
  // Only the family mark the backend finds its programs' descendants by, none of its settings.
  std::istringstream lines(environment);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("KESTROVA_", 0) == 0) {
      EXPECT_EQ(line.rfind("KESTROVA_FAMILY=", 0), 0u) << line;
    }
  }
  for (const auto& [name, value] : withheld) {
    EXPECT_EQ(environment.find(value), std::string::npos) << name;
  }
  // The command's own descriptors: its output pipe, no socket, no database.
  const auto results = agent_test::of(agent_test::parse_frames(ran.body()), "tool_result");
  ASSERT_EQ(results.size(), 1u) << ran.body();
  const auto listing = results[0].data["tail"].get<std::string>();
  EXPECT_NE(listing.find("pipe:"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("kestrova.db"), std::string::npos) << listing;
}

TEST_F(ProcessSafety, ACommandLeftRunningDoesNotKeepThePort) {
  const auto port_text = std::to_string(free_port());
  const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
  auto first = std::make_unique<Backend>(env("data", port_text));
  ASSERT_EQ(first->port(), port) << first->output();
  const auto slug = create_project(port, "busy");
  test::sign_in(port);
  const auto proposed =
      post(port, "/api/agent/chat", run_body(slug, "text", "/shell echo $$ > pid.txt; exec sleep 60"));
  ASSERT_EQ(proposed.result_int(), 200);
  // The resume streams for as long as the command runs: leave it open.
  agent_test::OpenStream running(port, "/api/agent/resume",
                                 run_body(slug, "resume_value", accept(proposed)));
  const auto pid_file = root_.path() / "busy" / "pid.txt";
  ASSERT_TRUE(wait_for_file(pid_file));
  const pid_t command = std::stoi(agent_test::read_text(pid_file));

  // The backend crashes while the command runs; the next start must get the port back.
  first->signal(SIGKILL);
  first->wait_exit();
  first.reset();
  running.close();
  Backend second(env("data", port_text));
  EXPECT_EQ(second.port(), port) << second.output();
  ::kill(command, SIGKILL);
}

TEST_F(ProcessSafety, OutlivesTheReaderOfItsLog) {
  Backend backend(env());
  const auto port = backend.port();
  ASSERT_TRUE(port) << backend.output();
  backend.close_output();
  // Every request writes a log line into the pipe nobody reads any more.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(test::get(*port, "/api/orchestrator/health").result_int(), 200);
  }
  backend.signal(SIGTERM);
  const auto status = backend.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
}

TEST_F(ProcessSafety, IdleConnectionsBeyondTheDescriptorLimitWaitQuietly) {
  Backend backend(env(), /*descriptor_limit=*/256);
  const auto port = backend.port();
  ASSERT_TRUE(port) << backend.output();

  std::vector<IdleConnection> idle;
  for (int i = 0; i < 300; ++i) idle.emplace_back(*port);
  const auto lines = backend.lines_within(std::chrono::seconds(2));
  std::size_t accept_lines = 0, limit_lines = 0;
  for (const auto& line : lines) {
    if (line.find("accept") != std::string::npos) ++accept_lines;
    if (line.find("connection limit reached") != std::string::npos) ++limit_lines;
  }
  EXPECT_EQ(accept_lines, 0u) << lines.size() << " lines, the last: " << lines.back();
  EXPECT_EQ(limit_lines, 1u);

  // Once the idle ones go, the backend answers again.
  idle.clear();
  EXPECT_EQ(test::get(*port, "/api/orchestrator/health").result_int(), 200);
}

// Whether the process is gone (or left only as a zombie nobody has reaped yet).
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

TEST(ProgramsTheBackendRuns, GetOnlyTheirOwnDescriptorsEnvironmentAndGroup) {
  // A descriptor opened without close-on-exec, as a library might.
  const int inherited = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(inherited, 0);
  ::setenv("KESTROVA_PROBE_SETTING", "backend-only", 1);
  test::TempDir dir;
  process::Options options;
  options.cwd = dir.path();
  auto listed = process::run({"sh", "-c", "ls -l /proc/$$/fd; env"}, options);
  ::unsetenv("KESTROVA_PROBE_SETTING");
  ::close(inherited);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->out.find("socket:"), std::string::npos) << listed->out;
  EXPECT_EQ(listed->out.find("KESTROVA_PROBE_SETTING"), std::string::npos);
  EXPECT_NE(listed->out.find("PATH="), std::string::npos);

  // Stopped at its time limit, a program takes what it started with it.
  options.timeout = std::chrono::milliseconds(500);
  auto stopped = process::run({"sh", "-c", "sleep 30 & echo $! > bg.pid; sleep 30"}, options);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->timed_out);
  const pid_t background = std::stoi(agent_test::read_text(dir.path() / "bg.pid"));
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!gone(background) && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone(background));
  if (!gone(background)) ::kill(background, SIGKILL);
}

// The backend ignores SIGPIPE; no program it starts may inherit that (a pipeline's writer would
// then see EPIPE errors instead of ending quietly), nor a blocked signal. Programs started for
// the desktop get no credentials either.
TEST(ProgramsTheBackendRuns, StartWithDefaultSignalsAndTheDesktopsOpenerWithoutCredentials) {
  test::TempDir dir;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_pipe {};
  ::sigaction(SIGPIPE, &ignore, &saved_pipe);
  sigset_t usr1, saved_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &saved_mask);
  const std::vector<std::pair<const char*, const char*>> variables{
      {"ANTHROPIC_API_KEY", "sk-ant-probe"}, {"GITHUB_TOKEN", "ghp-probe"},
      {"SERVICE_SECRET", "probe"}, {"KESTROVA_PROBE_SETTING", "backend-only"}};
  for (const auto& [name, value] : variables) ::setenv(name, value, 1);

  const auto report = [&](const std::string& name) {
    const auto file = dir.path() / name;
    return "grep -E '^Sig(Blk|Ign)' /proc/self/status > " + file.string() + ".part; env >> " +
           file.string() + ".part; mv " + file.string() + ".part " + file.string();
  };
  process::Options options;
  options.cwd = dir.path();
  ASSERT_TRUE(process::run({"sh", "-c", report("run")}, options));
  terminal::ExecOptions exec;
  exec.cwd = dir.path();
  ASSERT_TRUE(terminal::run_command(report("exec"), exec));
  ASSERT_TRUE(launch::start_detached({"sh", "-c", report("opener")}));

  for (const auto& [name, value] : variables) ::unsetenv(name);
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGPIPE, &saved_pipe, nullptr);

  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(dir.path() / "opener") && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The signal sets as the kernel shows them, one bit per signal from bit 0 for signal 1.
  const auto signal_set = [](const std::string& text, const std::string& field) {
    const auto at = text.find(field + ":\t");
    return at == std::string::npos ? ~0ULL : std::stoull(text.substr(at + field.size() + 2, 16), nullptr, 16);
  };
  for (const auto* name : {"run", "exec", "opener"}) {
    const auto text = agent_test::read_text(dir.path() / name);
    EXPECT_EQ(signal_set(text, "SigIgn") & (1ULL << (SIGPIPE - 1)), 0u) << name << "\n" << text;
    EXPECT_EQ(signal_set(text, "SigBlk") & (1ULL << (SIGUSR1 - 1)), 0u) << name << "\n" << text;
    EXPECT_EQ(text.find("sk-ant-probe"), std::string::npos) << name;
    EXPECT_EQ(text.find("backend-only"), std::string::npos) << name;
    // The user's own tokens stay usable in their commands; the opener has no use for them.
    const bool opener = std::string_view(name) == "opener";
    EXPECT_EQ(text.find("ghp-probe") == std::string::npos, opener) << name;
    EXPECT_EQ(text.find("SERVICE_SECRET") == std::string::npos, opener) << name;
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROVA_TESTS_SANITIZED 1
#endif
#endif

TEST(ListenerOutOfDescriptors, PausesAndLogsOnceInsteadOfSpinning) {
#ifdef KESTROVA_TESTS_SANITIZED
  // The sanitizers probe memory through a pipe of their own; with every descriptor taken they
  // report sound objects as corrupt. The real backend's run out of descriptors is tested in the
  // plain build and against the real process above.
  GTEST_SKIP() << "needs a descriptor table the sanitizers can still use";
#endif
  test::TestBackend backend;
  // The start-up sweep opens and closes folders: a slot it frees would go to the accept.
  backend.app().tasks->wait_idle();
  auto accept_lines = std::make_shared<std::atomic<int>>(0);
  const auto tap = logging::add_tap([accept_lines](std::string_view line) {
    if (line.find("accept") != std::string_view::npos) ++*accept_lines;
  });

  // The client's socket is made first; then the descriptor table is filled to the last slot, so
  // the server's accept has none left for the connection. (Closing one slot for the client
  // instead would race with the server's own threads for it.)
  IdleConnection client;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::size_t open_now = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open_now;
  const rlimit lowered{open_now + 32, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  client.connect_to(backend.port());
  const std::string request =
      "GET /api/orchestrator/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backend.port()) +
      "\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(client.fd(), request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int while_out = accept_lines->load();

  for (const int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(while_out, 1);

  // With descriptors back, the waiting connection is served.
  std::string answer;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (answer.find("\r\n\r\n") == std::string::npos && Clock::now() < end) {
    pollfd ready{client.fd(), POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const auto n = ::read(client.fd(), buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

}  // namespace
}  // namespace kestrova
