// MCP server settings through the API, and the test that really starts each server: the
// reference server over stdio and HTTP, servers that fail, hang, or leave a child behind.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "mcp_test_support.hpp"
#include "util/process.hpp"

namespace kestrova::mcp_test {
namespace {

using test::json_body;

// Returns the first record whose "name" equals `name`; when none matches it marks the test failed
// without stopping it and returns an empty object, so the checks that follow fail on their own
// fields instead of throwing.
json record_named(const json& list, const std::string& name) {
  for (const auto& record : list) {
    if (record["name"] == name) return record;
  }
  ADD_FAILURE() << name << " not in " << list.dump();
  return json::object();
}

TEST_F(McpTest, DiagnoseStartsEachEnabledServerAndLeavesNothingRunning) {
  // The project's "everything" takes the place of the global one, which could not start.
  ASSERT_EQ(put_servers("global", {{"everything", {{"command", "false"}}}}).result_int(), 200);
  // Each entry tries one way a server can go wrong. boom writes to stderr and exits 3. silent
  // saves its pid and sleeps past the time limit. escaper starts a grandchild with setsid, in its
  // own session and process group, so ending the leader's group alone would not reach it. locked
  // needs a secret that is not stored. off is disabled.
  const json servers{
      {"everything", everything_entry()},
      {"boom", {{"command", "sh"}, {"args", {"-c", "echo boom >&2; exit 3"}}}},
      {"silent", {{"command", "sh"}, {"args", {"-c", "echo $$ > silent.pid; exec sleep 600"}}}},
      {"escaper",
       {{"command", "sh"},
        {"args", {"-c", "setsid sh -c 'echo $$ > escaped.pid; exec sleep 600' & "
                        "echo $$ > leader.pid; exec sleep 600"}}}},
      {"locked",
       {{"command", "sh"}, {"args", {"-c", "touch started"}}, {"env", {{"TOKEN", "${NOT_STORED_TOKEN}"}}}}},
      {"off", {{"command", "sh"}, {"args", {"-c", "touch off-started"}}, {"enabled", false}}},
  };
  ASSERT_EQ(put_servers(project_scope(), servers).result_int(), 200);

  // Passing the slug as project_root makes diagnose test the global and project entries together,
  // with a project entry standing in for a global one of the same name.
  const auto answer = backend().post_json("/api/connections/mcp/diagnose", {{"project_root", slug_}});
  ASSERT_EQ(answer.result_int(), 200) << answer.body();
  const auto results = json_body(answer)["servers"];
  // Six project entries minus the disabled one give five, and the global "everything" adds none.
  // Results keep the written order, so the project's "everything" comes first.
  ASSERT_EQ(results.size(), 5u) << results.dump();  // the disabled one is not started
  EXPECT_EQ(results[0]["name"], "everything");

  const auto everything = record_named(results, "everything");
  EXPECT_TRUE(everything["loaded"]) << everything.dump();
  EXPECT_GE(everything["tools"].size(), 5u);
  // Searching the dump for the quoted string matches a tool named exactly echo, not one whose name
  // only contains it.
  EXPECT_NE(everything["tools"].dump().find("\"echo\""), std::string::npos);
  EXPECT_FALSE(everything.contains("error"));

  const auto boom = record_named(results, "boom");
  EXPECT_FALSE(boom["loaded"]);
  // The error carries both the exit code and what the server wrote to stderr.
  EXPECT_NE(boom.value("error", "").find("exited with code 3"), std::string::npos) << boom.dump();
  EXPECT_NE(boom.value("error", "").find("boom"), std::string::npos) << boom.dump();

  // Both hung servers must be cut off by the 8000 ms limit that McpTest sets through
  // KESTROVA_MCP_TIMEOUT_MS.
  for (const char* hung : {"silent", "escaper"}) {
    const auto record = record_named(results, hung);
    EXPECT_FALSE(record["loaded"]);
    EXPECT_NE(record.value("error", "").find("within the time limit"), std::string::npos)
        << record.dump();
  }
  // The pid files land in the project directory, where the servers run. Each recorded process, the
  // setsid grandchild included, must be gone or a zombie once diagnose has answered.
  for (const char* file : {"silent.pid", "leader.pid", "escaped.pid"}) {
    const auto pid = pid_in(project_dir_ / file);
    ASSERT_GT(pid, 0) << file;
    EXPECT_TRUE(process_gone(pid)) << file << " " << pid << " still runs";
  }

  // The error names the missing secret. The absent "started" file shows the server was refused
  // before launch, and the absent "off-started" shows the disabled one never ran.
  const auto locked = record_named(results, "locked");
  EXPECT_FALSE(locked["loaded"]);
  EXPECT_NE(locked.value("error", "").find("NOT_STORED_TOKEN"), std::string::npos) << locked.dump();
  EXPECT_FALSE(fs::exists(project_dir_ / "started"));
  EXPECT_FALSE(fs::exists(project_dir_ / "off-started"));

  // Without a project only the global servers are tested.
  const auto global = json_body(backend().post_json("/api/connections/mcp/diagnose", json::object()));
  // Without a project only the global entry runs; it is `false`, which exits with code 1.
  ASSERT_EQ(global["servers"].size(), 1u);
  EXPECT_FALSE(global["servers"][0]["loaded"]);
  EXPECT_NE(global["servers"][0].value("error", "").find("exited with code 1"), std::string::npos);
  // An unknown project is not guessed at.
  EXPECT_EQ(backend().post_json("/api/connections/mcp/diagnose", {{"project_root", "nope"}}).result_int(), 404);
}

TEST_F(McpTest, DiagnoseReachesAServerOverStreamableHttp) {
  // The reference server on a free port of its own, stopped by this test.
  const int port = 20000 + static_cast<int>(::getpid() % 20000);
  // Stdout and stderr share one pipe. The parent closes its write end after spawning, so a read
  // returns end of file once the server exits.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string port_entry = "PORT=" + std::to_string(port);
  auto started = process::spawn({"node", {"node", everything_server().string(), "streamableHttp"},
                                 out[1], out[1], std::nullopt, {port_entry}});
  ::close(out[1]);
  ASSERT_TRUE(started);
  const pid_t server = *started;
  // Ready once it says it listens.
  std::string said;
  // Waits up to 200 polls of 100 ms, about 20 s, for "listening". A poll timeout just loops again;
  // a read of zero bytes or an error means the output closed, and ends the wait.
  for (int i = 0; i < 200 && said.find("listening") == std::string::npos; ++i) {
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    const auto n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_NE(said.find("listening"), std::string::npos) << said;
  const auto url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  // "remote" names its transport. "nobody" gives only a url, which is enough for an HTTP entry,
  // and points at a port where nothing is expected to listen.
  ASSERT_EQ(put_servers("global", {{"remote", {{"transport", "http"}, {"url", url}}},
                                   {"nobody", {{"url", "http://127.0.0.1:9/mcp"}}}})
                .result_int(),
            200);
  const auto results = json_body(backend().post_json("/api/connections/mcp/diagnose", json::object()))["servers"];
  // The server is killed and reaped right after diagnose and before any check, so a failing
  // assertion cannot leave it running.
  process::kill_tree(server);
  process::reap(server);
  ::close(out[0]);
  const auto remote = record_named(results, "remote");
  EXPECT_TRUE(remote["loaded"]) << remote.dump();
  EXPECT_GE(remote["tools"].size(), 5u);
  const auto nobody = record_named(results, "nobody");
  EXPECT_FALSE(nobody["loaded"]);
  EXPECT_NE(nobody.value("error", "").find("cannot reach"), std::string::npos) << nobody.dump();
}

TEST_F(McpTest, DocumentsAreCheckedAndNothingStoredIsLost) {
  // As text: the order the user wrote is the order kept.
  const auto written = backend().request(
      "PUT", "/api/connections/mcp/global",
      R"({"mcpServers": {"b-server": {"command": "sh", "env": {"Z": "1", "A": "${KEY}"}},
                         "a.server": {"url": "https://tools.example/mcp", "enabled": false}}})",
      "Content-Type: application/json\r\n");
  ASSERT_EQ(written.result_int(), 200) << written.body();
  // The exact body pins the listing: records in written order, defaults filled in (empty args and
  // env, enabled true), and source set to the scope.
  const auto listed = backend().request("GET", "/api/connections/mcp/global");
  // In the written order, env order kept.
  EXPECT_EQ(listed.body(),
            R"({"servers":[{"name":"b-server","command":"sh","args":[],"env":{"Z":"1","A":"${KEY}"},)"
            R"("enabled":true,"source":"global"},{"name":"a.server","args":[],"url":"https://tools.example/mcp",)"
            R"("env":{},"enabled":false,"source":"global"}]})");
  struct Case {
    const char* what;
    std::string body;
    int status;
  };
  // Text that does not parse is 400. JSON that breaks the rules is 422, including a command that
  // cannot be found when the document is written.
  const Case cases[] = {
      {"not JSON", "{\"mcpServers\": ", 400},
      {"not an object", "[]", 422},
      {"mcpServers not an object", R"({"mcpServers": []})", 422},
      {"an entry not an object", R"({"mcpServers": {"x": 1}})", 422},
      {"an unknown transport", R"({"mcpServers": {"x": {"transport": "carrier-pigeon", "command": "sh"}}})", 422},
      {"no command", R"({"mcpServers": {"x": {"args": ["a"]}}})", 422},
      {"a program that is not there", R"({"mcpServers": {"x": {"command": "no-such-program-kestrova"}}})", 422},
      {"a bad name", R"({"mcpServers": {"x y": {"command": "sh"}}})", 422},
  };
  // Every refusal must carry a detail and leave the stored document exactly as listed above, so a
  // refused write never changes what was stored.
  for (const auto& c : cases) {
    const auto refused = backend().request("PUT", "/api/connections/mcp/global", c.body,
                                           "Content-Type: application/json\r\n");
    EXPECT_EQ(refused.result_int(), c.status) << c.what << ": " << refused.body();
    EXPECT_TRUE(json_body(refused).contains("detail")) << c.what;
    EXPECT_EQ(backend().request("GET", "/api/connections/mcp/global").body(), listed.body()) << c.what;
  }
  // The refusal names the bad transport value.
  const auto named = put_servers("global", {{"x", {{"transport", "carrier-pigeon"}, {"command", "sh"}}}});
  EXPECT_NE(named.body().find("carrier-pigeon"), std::string::npos);

  // Unknown projects are 404 on every road.
  EXPECT_EQ(backend().request("GET", "/api/connections/mcp/project/nope").result_int(), 404);
  EXPECT_EQ(put_servers("project/nope", json::object()).result_int(), 404);
  // Install answers 404 for an unknown project before it looks at the template.
  EXPECT_EQ(backend().post_json("/api/connections/mcp/project/nope/x:install-template",
                                {{"template_name", "everything"}, {"install_as", "x"}})
                .result_int(),
            404);
  // Removing the last server leaves an empty document.
  ASSERT_EQ(put_servers("global", json::object()).result_int(), 200);
  // An empty mcpServers object is accepted and lists as an empty array, not as missing.
  EXPECT_EQ(json_body(backend().request("GET", "/api/connections/mcp/global"))["servers"], json::array());
}

TEST_F(McpTest, TemplatesInstallUnderTheirNameInEitherScope) {
  const auto listed = json_body(backend().request("GET", "/api/connections/mcp/templates"))["templates"];
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(record_named(listed, "github")["required_env_vars"], json::array({"GITHUB_PERSONAL_ACCESS_TOKEN"}));
  // The "everything" template's listing carries no command.
  EXPECT_FALSE(record_named(listed, "everything").contains("command"));

  // Installs go to "<scope>/<name>:install-template". The name in the path must match install_as,
  // as the 422 checks below show.
  const auto install = [&](const std::string& scope, const std::string& name, const json& body) {
    return backend().post_json("/api/connections/mcp/" + scope + "/" + name + ":install-template", body);
  };
  ASSERT_EQ(put_servers(project_scope(), {{"mine", {{"command", "sh"}}}}).result_int(), 200);
  // Two installs at once into one document: both land.
  std::thread other([&] {
    // Both installs write the same project document at once. Both must return 200 and both must be
    // listed, which holds only if each read-modify-write sees the other's result.
    EXPECT_EQ(install(project_scope(), "gh", {{"template_name", "github"}, {"install_as", "gh"}}).result_int(), 200);
  });
  EXPECT_EQ(install(project_scope(), "gh2", {{"template_name", "github"}, {"install_as", "gh2"}}).result_int(), 200);
  other.join();
  // Again under a taken name: replaced in place, the others kept.
  EXPECT_EQ(install(project_scope(), "mine", {{"template_name", "everything"}, {"install_as", "mine"}}).result_int(), 200);
  const auto servers = json_body(backend().request("GET", "/api/connections/mcp/" + project_scope()))["servers"];
  // The three are mine, gh and gh2. "mine" stays first with its command now npx, so installing
  // over a taken name replaces the entry where it stands.
  ASSERT_EQ(servers.size(), 3u) << servers.dump();
  EXPECT_EQ(servers[0]["name"], "mine");
  EXPECT_EQ(servers[0]["command"], "npx");
  const auto gh = record_named(servers, "gh");
  EXPECT_EQ(gh["env"], json({{"GITHUB_PERSONAL_ACCESS_TOKEN", "${GITHUB_PERSONAL_ACCESS_TOKEN}"}}));
  EXPECT_EQ(gh["source"], "project");

  // An unknown template is 404. A path name that differs from install_as is 422. A name with a
  // space is 422 even when both agree. An empty body is 422, and an unknown action such as
  // uninstall is 404.
  EXPECT_EQ(install("global", "x", {{"template_name", "nope"}, {"install_as", "x"}}).result_int(), 404);
  EXPECT_EQ(install("global", "x", {{"template_name", "github"}, {"install_as", "y"}}).result_int(), 422);
  EXPECT_EQ(install("global", "a%20b", {{"template_name", "github"}, {"install_as", "a b"}}).result_int(), 422);
  EXPECT_EQ(install("global", "x", json::object()).result_int(), 422);
  EXPECT_EQ(backend().post_json("/api/connections/mcp/global/x:uninstall", {{"template_name", "github"}}).result_int(), 404);
  // None of the refused calls left anything in the global document.
  EXPECT_EQ(json_body(backend().request("GET", "/api/connections/mcp/global"))["servers"], json::array());
}

TEST_F(McpTest, AProjectsServersGoWithTheProject) {
  ASSERT_EQ(put_servers(project_scope(), {{"mine", {{"command", "sh"}}}}).result_int(), 200);
  // Deleting the project must take its server settings with it.
  ASSERT_EQ(backend().request("DELETE", "/api/orchestrator/projects/" + slug_).result_int(), 200);
  // A new project of the same name starts without them.
  ASSERT_EQ(backend().post_json("/api/orchestrator/projects",
                                {{"name", "Demo"}, {"path", (work_.path() / "again").string()}})
                .result_int(),
            201);
  // project_scope() still uses the old slug_, so this reads the new project of the same name and
  // expects an empty list.
  EXPECT_EQ(json_body(backend().request("GET", "/api/connections/mcp/" + project_scope()))["servers"],
            json::array());
}

}  // namespace
}  // namespace kestrova::mcp_test
