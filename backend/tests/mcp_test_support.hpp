#pragma once

// What the MCP tests share: the real servers they start (the reference server from the
// repository's node_modules, a small recorder), and how to tell that a process is gone.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "agent_test_support.hpp"

namespace kestrova::test {
extern const char* const kSourceDir;
}

namespace kestrova::mcp_test {

namespace fs = std::filesystem;
using nlohmann::json;

inline fs::path everything_server() {
  return fs::path(test::kSourceDir) / "node_modules/@modelcontextprotocol/server-everything/dist/index.js";
}

inline fs::path recorder_server() {
  return fs::path(test::kSourceDir) / "backend/tests/fixtures/mcp_recorder.mjs";
}

// The reference server over stdio, run with node.
inline json everything_entry() {
  return {{"command", "node"}, {"args", {everything_server().string(), "stdio"}}};
}

// The recorder, writing each call it gets to `record`.
inline json recorder_entry(const fs::path& record) {
  return {{"command", "node"},
          {"args", {recorder_server().string()}},
          {"env", {{"MCP_RECORD_FILE", record.string()}}}};
}

// Gone, or a zombie nobody has collected yet: either way it runs no more.
inline bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The pid a server wrote to `file`; 0 when it wrote none.
inline pid_t pid_in(const fs::path& file) {
  std::ifstream in(file);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// A backend with a project, a signed-in user, the agent's tokens unpaced and MCP servers given
// `limit_ms` to start.
class McpTest : public agent_test::AgentTest {
 protected:
  static void SetUpTestSuite() {
    agent_test::AgentTest::SetUpTestSuite();
    ::setenv("KESTROVA_MCP_TIMEOUT_MS", "8000", 1);
  }
  void SetUp() override {
    ASSERT_TRUE(fs::exists(everything_server()))
        << "the reference MCP server is missing: run npm ci in the repository";
    agent_test::AgentTest::SetUp();
  }

  test::ClientResponse put_servers(const std::string& scope, const json& servers) {
    return backend().put_json("/api/connections/mcp/" + scope, {{"mcpServers", servers}});
  }
  std::string project_scope() const { return "project/" + slug_; }
};

}  // namespace kestrova::mcp_test
