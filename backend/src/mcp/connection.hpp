#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "kestrova/result.hpp"

// One MCP server as a JSON-RPC 2.0 peer, whatever carries the messages (a child's stdio, HTTP).
namespace kestrova::mcp {

using Clock = std::chrono::steady_clock;

// When to give up waiting: the deadline, or earlier when `stopped` says so (the run was
// stopped, the backend is going).
struct Wait {
  Clock::time_point deadline;
  std::function<bool()> stopped = [] { return false; };
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Sends a request and waits for its answer: the `result`, or an error in words (the server's
  // own error, a time limit, the server gone).
  virtual Result<nlohmann::json> request(const std::string& method, const nlohmann::json& params,
                                         const Wait& wait) = 0;
  virtual Status notify(const std::string& method, const nlohmann::json& params) = 0;
  // False once the server has gone (exited, or its session ended).
  virtual bool alive() = 0;
  // What the server said on the side (a stdio server's stderr), its last lines; may be empty.
  virtual std::string diagnostics() = 0;
  // Ends the server from any thread, while another may be waiting on it (that wait then fails).
  virtual void interrupt() = 0;
};

}  // namespace kestrova::mcp
