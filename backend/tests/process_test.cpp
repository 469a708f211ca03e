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
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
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
    const auto text = body.dump();
    return test::send_raw(port, "POST " + std::string(target) +
                                    " HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n"
                                    "Content-Length: " +
                                    std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" +
                                    text);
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

}  // namespace
}  // namespace kestrova
