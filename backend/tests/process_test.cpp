// Runs the built kestrova-backend the way the desktop host does: environment in, log lines out,
// a signal to stop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.hpp"
#include "test_client.hpp"

extern char** environ;

namespace kestrova {
namespace {

using test::Backend;

namespace fs = std::filesystem;

class BackendProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrova-backend-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

class BackendSignal : public BackendProcess, public ::testing::WithParamInterface<int> {};

TEST_P(BackendSignal, ServesThenExitsCleanly) {
  const auto data_dir = root_ / "nested" / "data";
  Backend backend({{"KESTROVA_BACKEND_PORT", "0"},
                   {"KESTROVA_DATA_DIR", data_dir.string()},
                   {"KESTROVA_ALLOWED_ORIGINS", " http://extra.test:3000 ,"},
                   {"KESTROVA_APP_VERSION", "7.7.7"}});
  const auto port_text = backend.wait_for("kestrova-backend listening on 127.0.0.1:");
  ASSERT_TRUE(port_text) << backend.output();
  const auto port = static_cast<std::uint16_t>(std::stoi(*port_text));

  struct stat info {};
  ASSERT_EQ(::stat(data_dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);
  EXPECT_NE(backend.output().find("data dir " + data_dir.string()), std::string::npos);

  // Secrets may ride in query strings and headers; neither may reach the log.
  const auto response = test::get(port, "/api/orchestrator/health?token=SECRET-IN-QUERY",
                                  "Origin: http://extra.test:3000\r\n"
                                  "Authorization: Bearer SECRET-IN-HEADER\r\n");
  EXPECT_EQ(response.result_int(), 200);
  EXPECT_EQ(response[test::http::field::access_control_allow_origin], "http://extra.test:3000");
  EXPECT_EQ(nlohmann::json::parse(response.body())["version"], "7.7.7");
  EXPECT_TRUE(backend.wait_for("GET /api/orchestrator/health 200"));

  backend.signal(GetParam());
  const auto status = backend.wait_exit();
  ASSERT_TRUE(status) << backend.output();
  EXPECT_TRUE(WIFEXITED(*status)) << backend.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_NE(backend.output().find("kestrova-backend shutting down"), std::string::npos);
  EXPECT_EQ(backend.output().find("SECRET"), std::string::npos) << backend.output();
}

INSTANTIATE_TEST_SUITE_P(Signals, BackendSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

TEST_F(BackendProcess, SecretVariablesNeverReachTheDataDirectory) {
  const std::string secret = "value-of-a-secret-variable-42";
  const auto data_dir = root_ / "data";
  Backend backend({{"KESTROVA_BACKEND_PORT", "0"},
                   {"KESTROVA_DATA_DIR", data_dir.string()},
                   {"ACME_SERVICE_TOKEN", secret}});
  const auto port_text = backend.wait_for("kestrova-backend listening on 127.0.0.1:");
  ASSERT_TRUE(port_text) << backend.output();
  const auto port = static_cast<std::uint16_t>(std::stoi(*port_text));

  const auto post = [&](std::string_view target, const nlohmann::json& body) {
    return test::send_json(port, "POST", target, body);
  };
  EXPECT_EQ(
      post("/api/feedback", {{"message", "it printed " + secret}, {"include_diagnostics", true}})
          .result_int(),
      200);
  EXPECT_EQ(post("/api/diagnostics/send", {{"note", secret}}).result_int(), 200);
  backend.signal(SIGTERM);
  ASSERT_TRUE(backend.wait_exit());

  // Every file the backend wrote: database (and its log), journal, support reports.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data_dir)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
  }
  EXPECT_GE(files, 4u);  // kestrova.db, the journal, two reports
  EXPECT_TRUE(fs::exists(data_dir / "kestrova.db"));
}

TEST_F(BackendProcess, StartUpErrorsExitNonZeroWithAReason) {
  // Hold a port so that the backend cannot bind it.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor taken(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0},
                                       /*reuse_address=*/false);
  const auto taken_port = std::to_string(taken.local_endpoint().port());

  struct Case {
    std::map<std::string, std::string> env;
    std::string reason;
  };
  const Case cases[] = {
      {{{"KESTROVA_BACKEND_PORT", "http"}}, "KESTROVA_BACKEND_PORT"},
      {{{"KESTROVA_BACKEND_PORT", taken_port}}, "cannot listen on 127.0.0.1:" + taken_port},
      {{{"KESTROVA_BACKEND_PORT", "0"}, {"KESTROVA_BACKEND_HOST", "not-an-address"}},
       "invalid listen address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    auto env = c.env;
    env["KESTROVA_DATA_DIR"] = (root_ / "data").string();
    Backend backend(env);
    const auto status = backend.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << backend.output();
    EXPECT_NE(backend.output().find(c.reason), std::string::npos) << backend.output();
  }
}

// Pids of the processes whose command line mentions `marker`.
std::vector<pid_t> processes_mentioning(const std::string& marker) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string text;
    std::string stat_line;
    // A process may end while we read its files; the read then fails and it is skipped.
    try {
      std::ifstream cmdline(entry.path() / "cmdline");
      text.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
      std::ifstream stat(entry.path() / "stat");
      std::getline(stat, stat_line);
    } catch (const std::exception&) {
      continue;
    }
    const auto paren = stat_line.rfind(')');
    const bool zombie = paren != std::string::npos && stat_line.size() > paren + 2 &&
                        stat_line[paren + 2] == 'Z';
    if (!zombie && text.find(marker) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

TEST_F(BackendProcess, TerminalProgramsEndWithTheBackend) {
  // A plain login shell, so the account's start-up files cannot hold the test up.
  Backend backend({{"KESTROVA_BACKEND_PORT", "0"},
                   {"KESTROVA_DATA_DIR", (root_ / "data").string()},
                   {"SHELL", "/bin/sh"}});
  const auto port_text = backend.wait_for("kestrova-backend listening on 127.0.0.1:");
  ASSERT_TRUE(port_text) << backend.output();
  const auto port = static_cast<std::uint16_t>(std::stoi(*port_text));
  const auto marker = "orphan-check-" + std::to_string(::getpid()) + ".txt";
  std::ofstream(root_ / marker) << "held open by a pager\n";

  const auto post = [&](std::string_view target, const nlohmann::json& body) {
    const auto text = body.dump();
    return test::send_raw(port, "POST " + std::string(target) +
                                    " HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n"
                                    "Content-Length: " +
                                    std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" +
                                    text);
  };
  ASSERT_EQ(post("/api/agent/threads/_home/pty-session", {{"cwd", root_.string()}}).result_int(), 200);
  // A pager needs a terminal, so it runs in a session of its own, started by its shell.
  const auto live = post("/api/agent/threads/_home/exec", {{"command", "less " + marker}});
  ASSERT_EQ(live.result_int(), 200) << live.body();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (processes_mentioning(marker).empty() && std::chrono::steady_clock::now() < deadline) {
    ::usleep(50'000);
  }
  ASSERT_FALSE(processes_mentioning(marker).empty());

  backend.signal(SIGTERM);
  const auto status = backend.wait_exit();
  ASSERT_TRUE(status) << backend.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << backend.output();
  // Whatever the backend started is gone with it, not adopted by init.
  EXPECT_TRUE(processes_mentioning(marker).empty());
}


bool none_left(const std::string& marker, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!processes_mentioning(marker).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(50'000);
  }
  return true;
}

bool count_reaches(const std::string& marker, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (processes_mentioning(marker).size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(50'000);
  }
  return true;
}

// The backend binary on a port of its own, with requests and terminal input.
class RunningBackend {
 public:
  explicit RunningBackend(const fs::path& root)
      : backend_({{"KESTROVA_BACKEND_PORT", "0"},
                  {"KESTROVA_DATA_DIR", (root / "data").string()},
                  {"SHELL", "/bin/sh"}}) {
    const auto port_text = backend_.wait_for("kestrova-backend listening on 127.0.0.1:");
    if (!port_text) throw std::runtime_error("backend did not start: " + backend_.output());
    port_ = static_cast<std::uint16_t>(std::stoi(*port_text));
    // Commands and terminals are a signed-in user's.
    test::sign_in(port_);
  }

  Backend& process() { return backend_; }

  test::ClientResponse send(std::string_view method, std::string_view target,
                            const nlohmann::json& body = nullptr) {
    return test::send_json(port_, method, target, body);
  }

  std::string open_terminal(const std::string& key, const fs::path& cwd) {
    const auto opened = send("POST", "/api/agent/threads/" + key + "/pty-session", {{"cwd", cwd.string()}});
    EXPECT_EQ(opened.result_int(), 200) << opened.body();
    return nlohmann::json::parse(opened.body(), nullptr, false).value("session_id", "");
  }

  // Types `text` into the session through /ws/terminal, as the live terminal view does.
  void type(const std::string& session_id, const std::string& text) {
    namespace websocket = boost::beast::websocket;
    boost::asio::io_context ioc;
    websocket::stream<boost::beast::tcp_stream> ws(ioc);
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port_});
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
      request.set(boost::beast::http::field::origin, "kestrova-ui://localhost");
    }));
    ws.handshake("127.0.0.1:" + std::to_string(port_), "/ws/terminal");
    for (const auto& frame :
         {nlohmann::json{{"type", "attach"}, {"session_id", session_id}},
          nlohmann::json{{"type", "input"}, {"session_id", session_id}, {"data", text}},
          nlohmann::json{{"type", "detach"}, {"session_id", session_id}}}) {
      ws.write(boost::asio::buffer(frame.dump()));
    }
    ws.close(websocket::close_code::normal);
  }

 private:
  Backend backend_;
  std::uint16_t port_ = 0;
};

// A command line of sleeps that leave their parent's session in each way a shell allows: all
// of them carry `marker` in their command line (a sleep takes fractions of a second). It ends in
// a command of its own, so more may follow after a ";".
std::string escaping_sleeps(const std::string& marker) {
  return "(setsid sleep 9" + marker + " &); setsid -f sleep 9" + marker + "; nohup setsid sleep 9" +
         marker + " >/dev/null 2>&1 & true";
}

TEST_F(BackendProcess, ProgramsThatLeaveTheirSessionEndWithTheCommandThatStartedThem) {
  RunningBackend backend(root_);
  const auto marker = "00." + std::to_string(::getpid()) + "1";
  // At the timeout, with the command still running.
  const auto timed_out = backend.send(
      "POST", "/api/agent/threads/_home/exec",
      {{"command", escaping_sleeps(marker) + "; sleep 9" + marker}, {"timeout_s", 1}});
  ASSERT_EQ(timed_out.result_int(), 200) << timed_out.body();
  EXPECT_EQ(nlohmann::json::parse(timed_out.body()).value("status", ""), "timeout") << timed_out.body();
  EXPECT_TRUE(none_left(marker));
  // And when the command line itself is done at once.
  const auto finished = backend.send("POST", "/api/agent/threads/_home/exec",
                                     {{"command", escaping_sleeps(marker)}, {"timeout_s", 30}});
  ASSERT_EQ(finished.result_int(), 200) << finished.body();
  EXPECT_EQ(nlohmann::json::parse(finished.body()).value("status", ""), "ok");
  EXPECT_TRUE(none_left(marker));
}

TEST_F(BackendProcess, ProgramsThatLeaveATerminalEndWithItsProjectAndWithTheBackend) {
  RunningBackend backend(root_);
  const auto folder = root_ / "project";
  fs::create_directories(folder);
  const auto created =
      backend.send("POST", "/api/orchestrator/projects", {{"name", "Escapes"}, {"path", folder.string()}});
  ASSERT_EQ(created.result_int(), 201) << created.body();
  const auto slug = nlohmann::json::parse(created.body()).value("slug", "");

  const auto in_project = "01." + std::to_string(::getpid()) + "2";
  backend.type(backend.open_terminal(slug, folder), escaping_sleeps(in_project) + "\n");
  ASSERT_TRUE(count_reaches(in_project, 3));
  const auto at_home = "02." + std::to_string(::getpid()) + "3";
  backend.type(backend.open_terminal("_home", root_), escaping_sleeps(at_home) + "\n");
  ASSERT_TRUE(count_reaches(at_home, 3));

  const auto deleted = backend.send("DELETE", "/api/orchestrator/projects/" + slug);
  ASSERT_LT(deleted.result_int(), 300) << deleted.body();
  EXPECT_TRUE(none_left(in_project));
  EXPECT_EQ(processes_mentioning(at_home).size(), 3u);

  backend.process().signal(SIGTERM);
  const auto status = backend.process().wait_exit();
  ASSERT_TRUE(status) << backend.process().output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << backend.process().output();
  EXPECT_TRUE(processes_mentioning(at_home).empty());
}

// The backend killed outright, while a terminal floods its output and a command runs: its
// watchdog ends everything it had started.
TEST_F(BackendProcess, NothingItStartedOutlivesABackendKilledOutright) {
  RunningBackend backend(root_);
  const auto marker = "03." + std::to_string(::getpid()) + "4";
  const auto session = backend.open_terminal("_home", root_);
  backend.type(session, escaping_sleeps(marker) + "; while :; do echo flood " + marker + "; done\n");
  std::thread command([&] {
    try {
      backend.send("POST", "/api/agent/threads/_home/exec",
                   {{"command", escaping_sleeps(marker) + "; sleep 9" + marker}, {"timeout_s", 600}});
    } catch (const std::runtime_error&) {
      // The backend dies with the request open: there is no answer to read.
    }
  });
  ASSERT_TRUE(count_reaches(marker, 7));

  backend.process().signal(SIGKILL);
  ASSERT_TRUE(backend.process().wait_exit());
  command.join();
  EXPECT_TRUE(none_left(marker)) << processes_mentioning(marker).size() << " left";
}

}  // namespace
}  // namespace kestrova
