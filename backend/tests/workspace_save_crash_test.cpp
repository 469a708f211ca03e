// A save cut short by the backend dying: the built kestrova-backend is killed with SIGKILL at
// moments spread over a large save, again and again, and the file must always be the old
// version or the new one, never a mixture or a truncated part.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <memory>
#include <sstream>
#include <thread>

#include "backend_process.hpp"
#include "test_client.hpp"
#include "test_files.hpp"
#include "util/file_replace.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using nlohmann::json;

using test::read_text;


void kill_now(test::Backend& backend) {
  backend.signal(SIGKILL);
  backend.wait_exit();
}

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
    auto backend = test::start_backend(data_dir);
    const auto created = test::send_raw(
        backend.port,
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
    auto backend = test::start_backend(data_dir);
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), backend.port});
    auto raw = request("PUT", "/api/orchestrator/projects/crash/file",
                       json{{"path", "big.txt"}, {"content", next}}.dump());
    const auto host = raw.find("HOST");
    raw.replace(host, 4, "127.0.0.1:" + std::to_string(backend.port));
    asio::write(socket, asio::buffer(raw));
    // The body is in the server's hands; kill it at a different moment of the save each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 9));
    kill_now(*backend.process);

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
      if (files::is_temporary_name(entry.path().filename().string())) {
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
