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

}  // namespace
}  // namespace kestrova
