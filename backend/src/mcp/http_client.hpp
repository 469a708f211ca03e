#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/connection.hpp"
#include "mcp/session.hpp"

// An MCP server at a url, over streamable HTTP: each message is a POST whose answer is JSON or
// a stream of server-sent events carrying it; the session the server names in Mcp-Session-Id
// goes along with every later message, and is ended (DELETE) when the connection goes.
namespace kestrova::mcp {

class HttpConnection final : public Connection {
 public:
  explicit HttpConnection(std::string url) : url_(std::move(url)) {}
  ~HttpConnection() override;

  Result<nlohmann::json> request(const std::string& method, const nlohmann::json& params,
                                 const Wait& wait) override;
  Status notify(const std::string& method, const nlohmann::json& params) override;
  bool alive() override { return !interrupted_ && !expired_; }
  std::string diagnostics() override { return ""; }
  void interrupt() override { interrupted_ = true; }

 private:
  struct Answer;
  Result<Answer> post(const nlohmann::json& message, const Wait& wait, long long id);

  std::string url_;
  std::mutex use_;
  std::string session_;
  bool initialized_ = false;
  long long next_id_ = 1;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> expired_{false};
};

// The JSON-RPC messages of a server-sent event stream's text: the data of every event that is
// unnamed or named "message", as JSON; other events and data that is not JSON are skipped.
std::vector<nlohmann::json> sse_messages(std::string_view stream);

}  // namespace kestrova::mcp
