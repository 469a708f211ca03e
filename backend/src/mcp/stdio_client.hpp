#pragma once

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcp/connection.hpp"
#include "util/files.hpp"

// An MCP server started as a child: JSON-RPC messages one per line on its stdin and stdout, its
// stderr kept (the last lines) to explain a failure. The child runs in a process group and a
// family of its own; ending the connection ends all of it, whatever it started, even a
// descendant that left for a session of its own.
namespace kestrova::mcp {

struct StdioLaunch {
  std::string command;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  std::vector<std::string> environment;  // the whole environment, "NAME=value" each
};

class StdioConnection final : public Connection {
 public:
  static Result<std::unique_ptr<StdioConnection>> start(const StdioLaunch& launch);
  // Closes its stdin, asks the group to end (SIGTERM), then kills the family and reaps it.
  ~StdioConnection() override;

  Result<nlohmann::json> request(const std::string& method, const nlohmann::json& params,
                                 const Wait& wait) override;
  Status notify(const std::string& method, const nlohmann::json& params) override;
  bool alive() override;
  std::string diagnostics() override;
  void interrupt() override;

  pid_t pid() const { return pid_; }

 private:
  StdioConnection(pid_t pid, files::UniqueFd in, files::UniqueFd out, files::UniqueFd err)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}

  Status send(const nlohmann::json& message, const Wait& wait);
  // Reads what is ready on stdout and stderr for up to `slice_ms`; false once stdout closed.
  bool pump(int slice_ms);
  void take_stderr(std::string_view bytes);
  std::string gone_reason();

  pid_t pid_;
  files::UniqueFd in_;
  files::UniqueFd out_;
  files::UniqueFd err_;
  std::mutex use_;  // one request at a time
  std::mutex err_mutex_;
  std::string out_buffer_;
  std::deque<nlohmann::json> inbox_;
  std::string err_partial_;
  std::deque<std::string> err_lines_;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> out_closed_{false};
  long long next_id_ = 1;
};

}  // namespace kestrova::mcp
