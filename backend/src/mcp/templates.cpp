#include "mcp/templates.hpp"

namespace kestrova::mcp {
namespace {

ServerConfig npx(const std::string& package, std::vector<std::string> more = {},
                 std::vector<std::pair<std::string, std::string>> env = {}) {
  ServerConfig server;
  server.transport = "stdio";
  server.command = "npx";
  server.args = {"-y", package};
  server.args.insert(server.args.end(), more.begin(), more.end());
  server.env = std::move(env);
  return server;
}

}  // namespace

const std::vector<Template>& templates() {
  static const std::vector<Template> all{
      {"everything",
       "The MCP reference server: sample tools (echo, add, ...) to check that tool servers work.",
       {},
       npx("@modelcontextprotocol/server-everything@2026.8.31", {"stdio"})},
      {"filesystem",
       "Read, write and search files in the project folder.",
       {},
       npx("@modelcontextprotocol/server-filesystem@2026.8.31", {"."})},
      {"github",
       "Issues, pull requests and repositories on GitHub, with a personal access token.",
       {"GITHUB_PERSONAL_ACCESS_TOKEN"},
       npx("@modelcontextprotocol/server-github@2025.4.8", {},
           {{"GITHUB_PERSONAL_ACCESS_TOKEN", "${GITHUB_PERSONAL_ACCESS_TOKEN}"}})},
      {"memory",
       "A knowledge graph the agent keeps between conversations.",
       {},
       npx("@modelcontextprotocol/server-memory@2026.8.31")},
  };
  return all;
}

const Template* find_template(std::string_view name) {
  for (const auto& candidate : templates()) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

ServerConfig install(const Template& chosen, const std::string& install_as) {
  auto server = chosen.server;
  server.name = install_as;
  return server;
}

}  // namespace kestrova::mcp
