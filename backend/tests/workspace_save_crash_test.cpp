// A save cut short by the backend dying: the built kestrova-backend is killed with SIGKILL at
// moments spread over a large save, again and again, and the file must always be the old
// version or the new one, never a mixture or a truncated part.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "test_client.hpp"

extern char** environ;

namespace kestrova {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The backend as a child process on a free port; killed with SIGKILL when dropped.
class KillableBackend {
 public:
  explicit KillableBackend(const fs::path& data_dir) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "KESTROVA_", 9) != 0) env.emplace_back(*entry);
    }
    env.push_back("KESTROVA_BACKEND_PORT=0");
    env.push_back("KESTROVA_DATA_DIR=" + data_dir.string());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(KESTROVA_BACKEND_BIN), nullptr};
    const int rc = posix_spawn(&pid_, KESTROVA_BACKEND_BIN, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("cannot start the backend");
    port_ = read_port();
  }
  ~KillableBackend() {
    kill();
    ::close(out_);
  }
  KillableBackend(const KillableBackend&) = delete;
  KillableBackend& operator=(const KillableBackend&) = delete;

  std::uint16_t port() const { return port_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // From the "listening on 127.0.0.1:<port>" line.
  std::uint16_t read_port() {
    std::string output;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      pollfd pfd{out_, POLLIN, 0};
      if (::poll(&pfd, 1, 200) <= 0) continue;
      char chunk[4096];
      const auto n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) break;
      output.append(chunk, static_cast<std::size_t>(n));
      const auto at = output.find("listening on 127.0.0.1:");
      if (at != std::string::npos && output.find('\n', at) != std::string::npos) {
        return static_cast<std::uint16_t>(std::stoi(output.substr(at + 23)));
      }
    }
    throw std::runtime_error("the backend did not start: " + output);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::uint16_t port_ = 0;
};

std::string request(std::string_view method, std::string_view target, const std::string& body) {
  return std::string(method) + " " + std::string(target) +
         " HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\nConnection: close\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(WorkspaceSaveCrash, AKilledBackendLeavesTheOldFileOrTheNewOne) {
  char pattern[] = "/tmp/kestrova-save-crash-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const auto data_dir = root / "data";
  const auto project = root / "proj";
  const auto file = project / "big.txt";

  {
    KillableBackend backend(data_dir);
    const auto created = test::send_raw(
        backend.port(),
        request("POST", "/api/orchestrator/projects", json{{"name", "crash"}, {"path", project.string()}}.dump()));
    ASSERT_EQ(created.result_int(), 201) << created.body();
  }

  // Two versions of about 7 MB (the request limit is 8 MiB) that differ everywhere, so that
  // any mixture or cut shows.
  const std::string versions[] = {std::string(7'000'000, 'a') + "\nend of a\n",
                                  std::string(7'000'000, 'b') + "\nend of b\n"};
  std::ofstream(file, std::ios::binary) << versions[0];

  int cut_mid_save = 0;
  int saved = 0;
  const int kRounds = 14;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto& next = versions[(round + 1) % 2];
    KillableBackend backend(data_dir);
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), backend.port()});
    auto raw = request("PUT", "/api/orchestrator/projects/crash/file",
                       json{{"path", "big.txt"}, {"content", next}}.dump());
    const auto host = raw.find("HOST");
    raw.replace(host, 4, "127.0.0.1:" + std::to_string(backend.port()));
    asio::write(socket, asio::buffer(raw));
    // The body is in the server's hands; kill it at a different moment of the save each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 9));
    backend.kill();

    const auto now = read_text(file);
    const bool is_old = now == versions[round % 2];
    const bool is_new = now == next;
    ASSERT_TRUE(is_old || is_new) << "a save cut short left " << now.size() << " bytes";
    if (is_new) {
      ++saved;
      // Keep the sides of the next round straight: the new version is now the old one.
    } else {
      std::ofstream(file, std::ios::binary) << next;
    }
    for (const auto& entry : fs::directory_iterator(project)) {
      if (entry.path().filename().string().find(".kestrova-") != std::string::npos) {
        ++cut_mid_save;
        fs::remove(entry.path());
      }
    }
  }
  // How the kills fell (informative: timing decides, the check above is what must hold).
  std::cout << "[          ] " << saved << " of " << kRounds << " saves completed, " << cut_mid_save
            << " cut between the temporary file and the rename\n";
  fs::remove_all(root);
}

}  // namespace
}  // namespace kestrova
