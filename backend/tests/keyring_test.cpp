// Secrets in the OS key store, against a real Secret Service: a gnome-keyring on a session bus
// of the test's own (dbus-run-session), and the real kestrova-backend. Also where a value must
// never turn up: answers, the backend's output, the data folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backend_process.hpp"
#include "test_backend.hpp"
#include "test_client.hpp"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<char*> pointers(std::vector<std::string>& entries) {
  std::vector<char*> list;
  for (auto& entry : entries) list.push_back(entry.data());
  list.push_back(nullptr);
  return list;
}

// A child with its stdin and stdout on pipes to us and exactly `env` as its environment.
struct Child {
  pid_t pid = -1;
  int in = -1;   // its stdin
  int out = -1;  // its stdout (and stderr)
};

Child start_child(std::vector<std::string> argv, std::vector<std::string> env) {
  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDERR_FILENO);
  Child child;
  const int rc = posix_spawnp(&child.pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(),
                              pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  child.in = to_child[1];
  child.out = from_child[0];
  return child;
}

// Everything the child prints until it ends (at most `timeout`), and its exit code.
std::pair<int, std::string> finish(Child child,
                                   std::chrono::seconds timeout = std::chrono::seconds(20)) {
  ::close(child.in);
  std::string text;
  const auto deadline = Clock::now() + timeout;
  char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd pfd{child.out, POLLIN, 0};
    if (::poll(&pfd, 1, 100) <= 0) continue;
    const auto n = ::read(child.out, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(child.out);
  int status = 0;
  if (::waitpid(child.pid, &status, WNOHANG) == 0) {
    ::kill(child.pid, SIGKILL);  // our own child, stuck
    ::waitpid(child.pid, &status, 0);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// The pids of processes whose environment holds `entry` exactly.
std::vector<pid_t> processes_with(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& proc : fs::directory_iterator("/proc")) {
    const auto name = proc.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environ = read_all(proc.path() / "environ");
    std::istringstream entries(environ);
    for (std::string line; std::getline(entries, line, '\0');) {
      if (line == entry) {
        found.push_back(std::stoi(name));
        break;
      }
    }
  }
  return found;
}

constexpr const char* kKeyringPassword = "kestrova-test-keyring";

// A session bus of our own with a gnome-keyring on it; the keyring unlocked with a password,
// or started without any (no default collection: storing there would need a prompt). Closing
// the script's stdin ends it; dbus-run-session then ends the bus, and the keyring with it.
class PrivateKeyring {
 public:
  explicit PrivateKeyring(bool unlocked) {
    fs::create_directories(home_.path() / "run");
    fs::permissions(home_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    // --unlock creates and unlocks the login collection; --start then puts the daemon on the bus.
    const std::string start =
        unlocked ? "printf %s \"$KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock "
                   "--components=secrets "
                   "--daemonize >/dev/null && "
                   "gnome-keyring-daemon --start --components=secrets </dev/null >/dev/null 2>&1"
                 : "gnome-keyring-daemon --components=secrets --daemonize >/dev/null";
    session_ = start_child({"dbus-run-session", "--", "sh", "-c",
                            start + " && echo \"bus=$DBUS_SESSION_BUS_ADDRESS\" && read -r _"},
                           base_env());
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    char c = 0;
    while (Clock::now() < deadline) {
      pollfd pfd{session_.out, POLLIN, 0};
      if (::poll(&pfd, 1, 100) <= 0) continue;
      if (::read(session_.out, &c, 1) != 1) break;
      if (c == '\n') {
        if (line.find("bus=") != std::string::npos) break;
        line.clear();
      } else {
        line += c;
      }
    }
    const auto at = line.find("bus=");
    if (at == std::string::npos) throw std::runtime_error("no private session bus: " + line);
    address_ = line.substr(at + 4);
  }

  ~PrivateKeyring() {
    if (session_.pid > 0) finish(session_);
  }

  // Ends the session, and reports (and ends) whatever of it is still running after a while.
  std::vector<pid_t> end() {
    finish(session_);
    session_.pid = -1;
    const auto marker = session_marker();
    std::vector<pid_t> left;
    for (const auto deadline = Clock::now() + std::chrono::seconds(5); Clock::now() < deadline;) {
      left = processes_with(marker);
      if (left.empty()) break;
      ::usleep(100'000);
    }
    for (const auto pid : left)
      ::kill(pid, SIGKILL);  // started by this test: it carries our marker
    return left;
  }

  // What the backend needs to reach this key store. It does not carry the session's marker: it
  // is no part of the session and may outlive it.
  std::map<std::string, std::string> backend_env(const fs::path& data_dir) const {
    return {{"KESTROVA_BACKEND_PORT", "0"},
            {"KESTROVA_DATA_DIR", data_dir.string()},
            {"DBUS_SESSION_BUS_ADDRESS", address_}};
  }

  // secret-tool on this key store: its output and exit code.
  std::pair<int, std::string> secret_tool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"secret-tool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = base_env();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
    return finish(start_child(argv, env));
  }

  // The value stored for `name` by the backend of `data_dir`.
  std::optional<std::string> lookup(const fs::path& data_dir, const std::string& name) const {
    auto [code, out] = secret_tool({"lookup", "app", "kestrova", "profile",
                                    fs::weakly_canonical(data_dir).string(), "name", name});
    if (code != 0) return std::nullopt;
    return out;
  }

 private:
  // Carried by everything the session starts (the bus hands its environment on to the services
  // it starts), so that whatever is left of it can be found.
  std::string session_marker() const {
    return "KESTROVA_TEST_KEYRING_SESSION=" + home_.path().string();
  }

  std::vector<std::string> base_env() const {
    const auto home = home_.path().string();
    return {"PATH=/usr/bin:/bin",
            "HOME=" + home,
            "XDG_RUNTIME_DIR=" + home + "/run",
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_CACHE_HOME=" + home + "/cache",
            std::string("KEYRING_PASSWORD=") + kKeyringPassword,
            session_marker()};
  }

  TempDir home_;
  Child session_;
  std::string address_;
};

struct Started {
  std::unique_ptr<Backend> process;
  std::uint16_t port = 0;
};

Started start(const std::map<std::string, std::string>& env) {
  Started started{std::make_unique<Backend>(env), 0};
  const auto port = started.process->port();
  if (!port) throw std::runtime_error("the backend did not start: " + started.process->output());
  started.port = *port;
  return started;
}

json credentials(const Started& backend) {
  return json::parse(get(backend.port, "/api/connections/credentials").body(), nullptr, false);
}

void store(const Started& backend, const std::string& name, const std::string& value) {
  const auto answer = send_json(backend.port, "POST", "/api/orchestrator/secrets",
                                {{"name", name}, {"value", value}});
  ASSERT_EQ(answer.result_int(), 200) << answer.body();
}

void stop(Started& backend) {
  backend.process->signal(SIGTERM);
  ASSERT_TRUE(backend.process->wait_exit());
}

// Every file of the data folder but `except` that holds `value`.
std::vector<fs::path> files_holding(const fs::path& data_dir, const std::string& value,
                                    const std::optional<fs::path>& except = std::nullopt) {
  std::vector<fs::path> holding;
  for (const auto& entry : fs::recursive_directory_iterator(data_dir)) {
    if (!entry.is_regular_file() || entry.path() == except) continue;
    if (read_all(entry.path()).find(value) != std::string::npos) holding.push_back(entry.path());
  }
  return holding;
}

TEST(KeyringSecrets, RoundTripInTheKeyStoreLeavesNothingInTheDataFolder) {
  PrivateKeyring keyring(true);
  TempDir data;
  const std::string value = "ghp_keyring0b5e7c1d9a";
  {
    auto backend = start(keyring.backend_env(data.path()));
    EXPECT_NE(backend.process->output().find("secrets kept in the OS key store"), std::string::npos)
        << backend.process->output();
    EXPECT_EQ(credentials(backend)["secret_store"], "keyring");

    store(backend, "GITHUB_TOKEN", value);
    store(backend, "MY_OWN_TOKEN", "second-value-42");
    EXPECT_EQ(credentials(backend)["stored_names"], json({"GITHUB_TOKEN", "MY_OWN_TOKEN"}));
    EXPECT_EQ(keyring.lookup(data.path(), "GITHUB_TOKEN"), value);

    // Replacing keeps one item.
    store(backend, "GITHUB_TOKEN", value + "-v2");
    EXPECT_EQ(keyring.lookup(data.path(), "GITHUB_TOKEN"), value + "-v2");
    auto [code, listing] =
        keyring.secret_tool({"search", "--all", "app", "kestrova", "name", "GITHUB_TOKEN"});
    EXPECT_EQ(code, 0);
    std::size_t items = 0;
    for (auto at = listing.find("attribute.name = GITHUB_TOKEN"); at != std::string::npos;
         at = listing.find("attribute.name = GITHUB_TOKEN", at + 1)) {
      ++items;
    }
    EXPECT_EQ(items, 1u) << listing;

    ASSERT_EQ(
        send_json(backend.port, "DELETE", "/api/orchestrator/secrets/MY_OWN_TOKEN").result_int(),
        200);
    EXPECT_EQ(credentials(backend)["stored_names"], json({"GITHUB_TOKEN"}));
    EXPECT_EQ(keyring.lookup(data.path(), "MY_OWN_TOKEN"), std::nullopt);
    stop(backend);
    EXPECT_EQ(backend.process->output().find(value), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(data.path() / "secrets.json"));
  EXPECT_TRUE(files_holding(data.path(), value).empty());

  // Another data folder on the same key store sees none of it.
  TempDir other;
  {
    auto backend = start(keyring.backend_env(other.path()));
    EXPECT_EQ(credentials(backend)["stored_names"], json::array());
    stop(backend);
  }
  // A restart on the same one finds it again.
  {
    auto backend = start(keyring.backend_env(data.path()));
    EXPECT_EQ(credentials(backend)["stored_names"], json({"GITHUB_TOKEN"}));
    stop(backend);
  }
  EXPECT_EQ(keyring.end(), std::vector<pid_t>{});
}

TEST(KeyringSecrets, ValuesOfTheFileMoveIntoTheKeyStore) {
  PrivateKeyring keyring(true);
  TempDir data;
  // Written by an earlier run that had no key store.
  {
    auto backend =
        start({{"KESTROVA_BACKEND_PORT", "0"}, {"KESTROVA_DATA_DIR", data.path().string()}});
    EXPECT_EQ(credentials(backend)["secret_store"], "file");
    store(backend, "ANTHROPIC_API_KEY", "sk-ant-moved-7f1e2d");
    store(backend, "LINEAR_API_KEY", "lin_api_moved_9c3b");
    stop(backend);
  }
  ASSERT_TRUE(fs::exists(data.path() / "secrets.json"));

  auto backend = start(keyring.backend_env(data.path()));
  EXPECT_NE(backend.process->output().find("2 moved there from the data folder"), std::string::npos)
      << backend.process->output();
  EXPECT_EQ(credentials(backend)["secret_store"], "keyring");
  EXPECT_EQ(credentials(backend)["stored_names"], json({"ANTHROPIC_API_KEY", "LINEAR_API_KEY"}));
  EXPECT_EQ(keyring.lookup(data.path(), "ANTHROPIC_API_KEY"), "sk-ant-moved-7f1e2d");
  EXPECT_EQ(keyring.lookup(data.path(), "LINEAR_API_KEY"), "lin_api_moved_9c3b");
  EXPECT_FALSE(fs::exists(data.path() / "secrets.json"));
  stop(backend);
  for (const std::string value : {"sk-ant-moved-7f1e2d", "lin_api_moved_9c3b"}) {
    EXPECT_EQ(files_holding(data.path(), value), std::vector<fs::path>{}) << value;
  }
  EXPECT_EQ(keyring.end(), std::vector<pid_t>{});
}

TEST(KeyringSecrets, AKeyStoreThatGoesAwayFailsRequestsNotTheBackend) {
  PrivateKeyring keyring(true);
  TempDir data;
  auto backend = start(keyring.backend_env(data.path()));
  store(backend, "GITHUB_TOKEN", "ghp_gone_4b1e");
  EXPECT_EQ(keyring.end(), std::vector<pid_t>{});

  // GLib would end a program whose session bus closes; the backend stays and says why it cannot.
  const auto stored =
      send_json(backend.port, "POST", "/api/orchestrator/secrets", {{"name", "X"}, {"value", "y"}});
  EXPECT_EQ(stored.result_int(), 503) << stored.body();
  EXPECT_EQ(get(backend.port, "/api/connections/credentials").result_int(), 503);
  EXPECT_EQ(get(backend.port, "/api/orchestrator/health").result_int(), 200);
  stop(backend);
  EXPECT_EQ(backend.process->output().find("ghp_gone_4b1e"), std::string::npos);
}

TEST(KeyringSecrets, AKeyStoreThatWouldPromptIsNotUsed) {
  // No unlocked default collection: storing would ask for a password. The backend must neither
  // ask nor wait for one, and keeps the values in its file.
  PrivateKeyring keyring(false);
  TempDir data;
  auto backend = start(keyring.backend_env(data.path()));
  EXPECT_EQ(credentials(backend)["secret_store"], "file");
  store(backend, "GITLAB_TOKEN", "glpat-file-kept-3e8a");
  EXPECT_EQ(credentials(backend)["stored_names"], json({"GITLAB_TOKEN"}));
  stop(backend);
  EXPECT_EQ(files_holding(data.path(), "glpat-file-kept-3e8a"),
            std::vector<fs::path>{data.path() / "secrets.json"});
  EXPECT_EQ(keyring.end(), std::vector<pid_t>{});
}

TEST(KeyringSecrets, NoSessionBusMeansTheFile) {
  TempDir data;
  auto backend =
      start({{"KESTROVA_BACKEND_PORT", "0"}, {"KESTROVA_DATA_DIR", data.path().string()}});
  EXPECT_NE(backend.process->output().find("no unlocked OS key store answered"), std::string::npos)
      << backend.process->output();
  EXPECT_EQ(credentials(backend)["secret_store"], "file");
  stop(backend);
}

// The real program, every answer that could show a stored value, its whole output, and every file
// it wrote.
TEST(SecretExposure, AStoredValueTurnsUpNowhereButTheStore) {
  TempDir data;
  TempDir projects;
  const std::string value = "sk-exposure-5d2f8a91c4";
  auto backend =
      start({{"KESTROVA_BACKEND_PORT", "0"}, {"KESTROVA_DATA_DIR", data.path().string()}});
  store(backend, "OPENAI_API_KEY", value);
  store(backend, "GITHUB_TOKEN", value + "-gh");

  std::vector<ClientResponse> answers;
  const auto call = [&](std::string_view method, const std::string& target,
                        const json& body = nullptr) {
    answers.push_back(send_json(backend.port, method, target, body));
    EXPECT_LT(answers.back().result_int(), 300)
        << method << " " << target << " " << answers.back().body();
  };
  call("GET", "/api/connections/credentials");
  call("GET", "/api/connections/integrations");
  call("GET", "/api/orchestrator/secrets");
  call("GET", "/api/orchestrator/providers");
  call("GET", "/api/agent/settings");
  call("POST", "/api/orchestrator/projects",
       {{"name", "Exposed"}, {"path", (projects.path() / "exposed").string()}});
  call("PUT", "/api/orchestrator/projects/exposed/llm",
       {{"provider", "openai"}, {"endpoint", "http://127.0.0.1:9/v1"}, {"model", "gpt-5.5"}});
  call("PUT", "/api/orchestrator/projects/exposed/vcs",
       {{"provider", "github"}, {"config", {{"owner", "acme"}, {"repo", "exposed"}}}});
  for (const std::string area : {"tracker", "vcs", "llm"})
    call("GET", "/api/orchestrator/projects/exposed/" + area);
  call("POST", "/api/diagnostics/send", {{"tail_lines", 1000}});
  call("POST", "/api/feedback", {{"message", "hello"}, {"include_diagnostics", true}});
  for (const auto& answer : answers)
    EXPECT_EQ(answer.body().find(value), std::string::npos) << answer.body();

  stop(backend);
  EXPECT_EQ(backend.process->output().find(value), std::string::npos);
  EXPECT_EQ(files_holding(data.path(), value, data.path() / "secrets.json"),
            std::vector<fs::path>{});
  struct stat info {};
  ASSERT_EQ(::stat((data.path() / "secrets.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace kestrova::test
