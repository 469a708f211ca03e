/*
 * Checks every enabled server by starting it through start_server, keeping its tool list or its
 * error, and letting the connection go at once; to_json then turns these results into the reply
 * shape. Up to four worker threads share one atomic counter and each takes its next index from it,
 * so every server is handled exactly once. Each worker writes only its own slot of a vector sized
 * beforehand, which keeps the results in the given order without a lock.
 */
#include "mcp/diagnose.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "mcp/server_launch.hpp"

namespace kestrova::mcp {
namespace {

constexpr std::size_t kAtOnce = 4;

}  // namespace

std::vector<Diagnosis> diagnose(const std::vector<ServerConfig>& servers,
                                const std::filesystem::path& cwd, const SecretLookup& secrets,
                                std::chrono::milliseconds limit,
                                const std::function<bool()>& stopped) {
  std::vector<const ServerConfig*> enabled;
  for (const auto& server : servers) {
    if (server.enabled) enabled.push_back(&server);
  }
  std::vector<Diagnosis> results(enabled.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // next++ hands out 0, 1, 2 and so on, and a worker stops once its index passes the end; with 6
    // servers and 4 workers, two of the workers each handle a second server.
    for (auto i = next++; i < enabled.size(); i = next++) {
      const auto& server = *enabled[i];
      auto& result = results[i];
      result.name = server.name;
      // Each server has the whole limit from its own start.
      auto started = start_server(server, cwd, secrets, Wait{Clock::now() + limit, stopped});
      if (!started) {
        result.error = started.error().message;
        continue;
      }
      result.loaded = true;
      result.tools = std::move(started->tools);
    }  // the connection ends here: the server and whatever it started go
  };
  std::vector<std::thread> workers;
  // With no enabled server no thread starts and the empty vector is returned.
  for (std::size_t i = 0; i < std::min(kAtOnce, enabled.size()); ++i) workers.emplace_back(work);
  for (auto& worker : workers) worker.join();
  return results;
}

nlohmann::json to_json(const std::vector<Diagnosis>& results) {
  auto servers = nlohmann::json::array();
  for (const auto& result : results) {
    auto tools = nlohmann::json::array();
    for (const auto& tool : result.tools) {
      tools.push_back({{"name", tool.name}, {"description", tool.description}});
    }
    nlohmann::json record{{"name", result.name}, {"loaded", result.loaded}, {"tools", tools}};
    if (!result.loaded) record["error"] = result.error;
    servers.push_back(std::move(record));
  }
  return {{"servers", std::move(servers)}};
}

}  // namespace kestrova::mcp
