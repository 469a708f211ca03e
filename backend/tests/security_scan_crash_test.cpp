// A security scan cut short by the backend dying: the built kestrova-backend is killed with
// SIGKILL at moments spread over scans of a large lock file, and the database must always be
// whole, hold only complete verdicts, and serve the next start as if nothing happened.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend_process.hpp"
#include "test_client.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using nlohmann::json;

std::string post(std::string_view target, const std::string& body = "") {
  return "POST " + std::string(target) +
         " HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\nConnection: close\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// integrity_check's answer and the verdict of every stored scan.
struct Stored {
  std::string integrity;
  std::vector<std::string> verdicts;
};

Stored read_database(const fs::path& data_dir) {
  Stored stored;
  sqlite3* db = nullptr;
  if (sqlite3_open((data_dir / "kestrova.db").c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return stored;
  }
  const auto each_text = [&](const char* sql, auto&& row) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      row(text ? std::string(reinterpret_cast<const char*>(text)) : std::string());
    }
    sqlite3_finalize(statement);
  };
  each_text("PRAGMA integrity_check", [&](std::string line) { stored.integrity += line; });
  each_text("SELECT verdict FROM security_scans ORDER BY id",
            [&](std::string verdict) { stored.verdicts.push_back(std::move(verdict)); });
  sqlite3_close(db);
  return stored;
}

void expect_whole(const Stored& stored) {
  EXPECT_EQ(stored.integrity, "ok");
  for (const auto& text : stored.verdicts) {
    const auto verdict = json::parse(text, nullptr, false);
    ASSERT_TRUE(verdict.is_object()) << "a stored verdict that is not JSON";
    EXPECT_EQ(verdict["findings"]["total"], 1);
  }
}

TEST(SecurityScanCrash, AKilledScanLeavesAWholeDatabaseAndTheNextStartIsClean) {
  char pattern[] = "/tmp/kestrova-scan-crash-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const auto data_dir = root / "data";
  const auto project = root / "proj";

  {
    auto backend = test::start_backend(data_dir);
    const auto created = test::send_raw(
        backend.port, post("/api/orchestrator/projects",
                           json{{"name", "scan"}, {"path", project.string()}}.dump()));
    ASSERT_EQ(created.result_int(), 201) << created.body();
    test::sign_in(backend.port);
  }
  // Many packages, one of them vulnerable: reading and matching take long enough to be cut.
  json packages = {{"", {{"name", "scan"}}}, {"node_modules/lodash", {{"version", "4.17.20"}}}};
  for (int i = 0; i < 60'000; ++i) {
    packages["node_modules/pkg-" + std::to_string(i)] = {{"version", "1.0." + std::to_string(i)}};
  }
  std::ofstream(project / "package-lock.json")
      << json{{"lockfileVersion", 3}, {"packages", packages}}.dump();

  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto backend = test::start_backend(data_dir);
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), backend.port});
    auto raw = post("/api/orchestrator/projects/scan/security-scan");
    raw.replace(raw.find("HOST"), 4, "127.0.0.1:" + std::to_string(backend.port));
    asio::write(socket, asio::buffer(raw));
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 40));
    backend.process->signal(SIGKILL);
    backend.process->wait_exit();
    expect_whole(read_database(data_dir));
  }

  const auto before = read_database(data_dir).verdicts.size();
  auto backend = test::start_backend(data_dir);
  const auto scanned =
      test::send_raw(backend.port, post("/api/orchestrator/projects/scan/security-scan"));
  ASSERT_EQ(scanned.result_int(), 200) << scanned.body();
  EXPECT_EQ(json::parse(scanned.body())["verdict"]["findings"]["total"], 1);
  backend.process->signal(SIGTERM);
  backend.process->wait_exit();
  const auto after = read_database(data_dir);
  expect_whole(after);
  EXPECT_EQ(after.verdicts.size(), before + 1);
  std::cout << "[          ] " << before << " of " << kRounds << " killed scans had been saved\n";
  fs::remove_all(root);
}

}  // namespace
}  // namespace kestrova
