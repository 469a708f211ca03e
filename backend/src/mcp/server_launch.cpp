/*
 * Starts a configured server and readies it. A stdio server is spawned as its command, with its
 * resolved secret environment laid over the base one, while an HTTP server gets a connection to
 * its url. Both are then initialized and asked for their tools under the same Wait, and failures
 * at that stage carry whatever the connection's diagnostics report.
 */
#include "mcp/server_launch.hpp"

#include <charconv>
#include <cstdlib>

#include "mcp/http_client.hpp"
#include "mcp/stdio_client.hpp"

namespace kestrova::mcp {
namespace {

// The reason, then what the server said on stderr, so that the user sees both.
Error with_diagnostics(const std::string& reason, Connection& connection) {
  const auto said = connection.diagnostics();
  return Error{said.empty() ? reason : reason + "\n" + said};
}

}  // namespace

Limits limits_from_environment() {
  Limits limits;
  if (const char* text = std::getenv("KESTROVA_MCP_TIMEOUT_MS"); text && *text) {
    long value = 0;
    const std::string_view view(text);
    const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
    // The limit is taken only when the whole text is a number from 100 to 600000 ms; "5s" or "50"
    // keep the default.
    if (ec == std::errc() && end == view.data() + view.size() && value >= 100 && value <= 600000) {
      limits.start = std::chrono::milliseconds(value);
    }
  }
  return limits;
}

std::filesystem::path default_folder() {
  const char* home = std::getenv("HOME");
  std::error_code ec;
  // HOME is used only when it is set, non-empty and a directory; otherwise the fallback is "/".
  if (home && *home && std::filesystem::is_directory(home, ec)) return home;
  return "/";
}

Result<Started> start_server(const ServerConfig& server, const std::filesystem::path& cwd,
                             const SecretLookup& secrets, const Wait& wait) {
  std::unique_ptr<Connection> connection;
  if (uses_stdio(server)) {
    // Secrets are resolved before spawning, so a missing secret fails without starting any
    // process.
    auto env = resolve_env(server.env, secrets);
    if (!env) return std::move(env).error();
    auto started = StdioConnection::start(
        {server.command, server.args, cwd, merge_environment(base_environment(), *env)});
    if (!started) return std::move(started).error();
    connection = std::move(started.value());
  } else {
    connection = std::make_unique<HttpConnection>(server.url);
  }
  // initialize and list_tools share one deadline, so the time initialize takes is time list_tools
  // no longer has.
  if (auto ready = initialize(*connection, wait); !ready) {
    return with_diagnostics(ready.error().message, *connection);
  }
  auto tools = list_tools(*connection, wait);
  if (!tools) return with_diagnostics(tools.error().message, *connection);
  return Started{std::move(connection), std::move(tools.value())};
}

}  // namespace kestrova::mcp
