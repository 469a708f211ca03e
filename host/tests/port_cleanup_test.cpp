#include "supervisor/port_cleanup.h"

#include <gtest/gtest.h>

#include "platform/linux/process_control.h"
#include "test_support.h"

namespace kestrova::supervisor {
namespace {

using testing::ChildProcess;
using testing::LogCapture;

class PortCleanupTest : public ::testing::Test {
 protected:
  std::uint16_t port = testing::unused_port();
  platform::linux_impl::LinuxProcessControl processes;
  std::shared_ptr<LogCapture> log = std::make_shared<LogCapture>();
  LogLine sink = [log = log](std::string_view line) { (*log)(line); };

  std::unique_ptr<ChildProcess> hold_port(const char* mode) {
    auto child = std::make_unique<ChildProcess>(
        std::vector<std::string>{PORT_HOLDER_BIN, std::to_string(port), mode});
    EXPECT_TRUE(
        testing::wait_until([&] { return testing::port_accepts(port); }, std::chrono::seconds(5)));
    return child;
  }
};

TEST_F(PortCleanupTest, FreePortWritesNothing) {
  free_backend_port(port, processes, sink);
  EXPECT_TRUE(log->lines().empty());
}

TEST_F(PortCleanupTest, FindsTheListenerThroughProc) {
  auto holder = hold_port("exit-on-term");
  EXPECT_EQ(processes.find_listening_pids(port),
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(holder->pid())});
}

TEST_F(PortCleanupTest, ProcessThatExitsOnSigtermIsReleasedCleanly) {
  auto holder = hold_port("exit-on-term");
  const auto pid = std::to_string(holder->pid());
  free_backend_port(port, processes, sink);
  EXPECT_EQ(log->lines(), (std::vector<std::string>{
                              "[kestrova] found stale process(es) on port " + std::to_string(port) +
                                  ": [" + pid + "] - sending SIGTERM",
                              "[kestrova] port " + std::to_string(port) + " released cleanly",
                          }));
  EXPECT_TRUE(testing::wait_until([&] { return holder->ended(); }, std::chrono::seconds(2)));
}

TEST_F(PortCleanupTest, ProcessThatIgnoresSigtermIsKilledAfterTheGrace) {
  auto holder = hold_port("ignore-term");
  const auto pid = std::to_string(holder->pid());
  const auto start = std::chrono::steady_clock::now();
  free_backend_port(port, processes, sink);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(log->lines(), (std::vector<std::string>{
                              "[kestrova] found stale process(es) on port " + std::to_string(port) +
                                  ": [" + pid + "] - sending SIGTERM",
                              "[kestrova] processes still on port " + std::to_string(port) + ": [" +
                                  pid + "] - sending SIGKILL",
                          }));
  // The grace period really was waited out (not a timing assertion on speed).
  EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
  EXPECT_TRUE(testing::wait_until([&] { return holder->ended(); }, std::chrono::seconds(2)));
  EXPECT_FALSE(testing::port_accepts(port));
}

}  // namespace
}  // namespace kestrova::supervisor
