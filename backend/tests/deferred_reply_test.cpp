// Answers that a worker finishes later must not hold the I/O threads while they wait.

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "http/responses.hpp"
#include "test_backend.hpp"

namespace kestrova {
namespace {

TEST(DeferredReply, WaitsWithoutHoldingAnIoThreadAndCarriesCors) {
  constexpr int kWaiting = 4;  // more than the server's I/O threads
  std::latch release(1);
  std::latch started(kWaiting);
  std::vector<std::jthread> workers;
  std::mutex workers_mutex;
  test::TestBackend backend([&](server::Router& router) {
    router.get("/test/later", [&](const RequestContext&) -> server::Reply {
      return DeferredReply{[&](std::function<void(Response)> finish) {
        std::lock_guard lock(workers_mutex);
        workers.emplace_back([&, finish = std::move(finish)] {
          started.count_down();
          release.wait();
          finish(responses::ok({{"later", true}}));
          finish(responses::ok({{"twice", true}}));  // only the first answer counts
        });
      }};
    });
  });

  std::vector<std::future<test::ClientResponse>> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    waiting.push_back(std::async(std::launch::async, [&] {
      return backend.request("GET", "/test/later", "", "Origin: http://localhost:5173\r\n");
    }));
  }
  started.wait();
  EXPECT_EQ(backend.request("GET", "/api/orchestrator/health").result_int(), 200);
  release.count_down();
  for (auto& answer : waiting) {
    const auto response = answer.get();
    EXPECT_EQ(test::json_body(response), nlohmann::json({{"later", true}}));
    EXPECT_EQ(response[http::field::access_control_allow_origin], "http://localhost:5173");
  }
}

}  // namespace
}  // namespace kestrova
