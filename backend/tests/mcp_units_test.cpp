// The rules of MCP server settings, environments, templates, tool names and answers, as tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "agent/tools/mcp_call.hpp"
#include "mcp/http_client.hpp"
#include "mcp/server_document.hpp"
#include "mcp/server_env.hpp"
#include "mcp/session.hpp"
#include "mcp/templates.hpp"

namespace kestrova::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Wraps servers text in {"mcpServers": …} as ordered_json, so the key order written in a case
// survives parsing.
ordered_json document(const std::string& servers) {
  return ordered_json::parse(R"({"mcpServers":)" + servers + "}");
}

TEST(McpDocument, WritesEntriesBackInOneFieldOrder) {
  struct Case {
    const char* what;
    const char* entry;
    const char* written;
  };
  // The written form orders fields as transport, command or url, args, env. It writes enabled only
  // when false, and leaves out empty args and env, unknown fields and nulls.
  const Case cases[] = {
      {"fields in the fixed order, env order kept",
       R"({"enabled":true,"env":{"B":"2","A":"${KEY}"},"args":["-y","pkg@1.0.0"],"command":"npx","transport":"stdio"})",
       R"({"transport":"stdio","command":"npx","args":["-y","pkg@1.0.0"],"env":{"B":"2","A":"${KEY}"}})"},
      {"enabled false only when off", R"({"command":"npx","enabled":false})",
       R"({"command":"npx","enabled":false})"},
      {"empty args and env left out", R"({"command":"npx","args":[],"env":{}})", R"({"command":"npx"})"},
      {"a url server", R"({"url":"https://tools.example/mcp","transport":"http"})",
       R"({"transport":"http","url":"https://tools.example/mcp"})"},
      {"unknown fields and nulls dropped", R"({"command":"npx","source":"global","url":null,"x":1})",
       R"({"command":"npx"})"},
  };
  for (const auto& c : cases) {
    // Each entry goes under the server name "one", is parsed, and is written back, so the
    // comparison covers the whole document text.
    auto servers = parse_document(document(std::string(R"({"one":)") + c.entry + "}"));
    ASSERT_TRUE(servers) << c.what << ": " << servers.error().message;
    EXPECT_EQ(to_document(*servers).dump(), std::string(R"({"mcpServers":{"one":)") + c.written + "}}")
        << c.what;
  }
  // Servers keep the order they were written in.
  auto two = parse_document(document(R"({"zeta":{"command":"a"},"alpha":{"command":"b"}})"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->at(0).name, "zeta");
  // Unlike to_document, to_record fills in defaults (empty args and env, enabled true) and adds
  // the given source: the shape the API lists.
  EXPECT_EQ(to_record(two->at(1), "project").dump(),
            R"({"name":"alpha","command":"b","args":[],"env":{},"enabled":true,"source":"project"})");
}

TEST(McpDocument, RefusesWhatCannotRunAndSaysWhy) {
  // A check that accepts only "npx" replaces the PATH lookup, so "no-such-program-here" fails the
  // same way on any machine.
  const CommandCheck only_npx = [](const std::string& command) { return command == "npx"; };
  struct Case {
    const char* what;
    ordered_json body;
    const char* says;
  };
  const Case cases[] = {
      {"not an object", ordered_json::array(), "must be a JSON object"},
      {"no mcpServers", ordered_json::object(), "mcpServers must be an object"},
      {"mcpServers a list", ordered_json::parse(R"({"mcpServers":[]})"), "mcpServers must be an object"},
      {"an entry that is not an object", document(R"({"a":"npx"})"), "server \"a\": the entry must be"},
      {"an unknown transport", document(R"({"a":{"transport":"websocket","command":"npx"}})"),
       "unknown transport \"websocket\""},
      {"the old SSE transport", document(R"({"a":{"transport":"sse","url":"http://x/sse"}})"),
       "unknown transport \"sse\""},
      {"neither command nor url", document(R"({"a":{"args":["x"]}})"), "needs a command to start or a url"},
      {"a missing program", document(R"({"a":{"command":"no-such-program-here"}})"),
       "command \"no-such-program-here\" was not found on PATH"},
      {"a name with a slash", document(R"({"a/b":{"command":"npx"}})"), "server name \"a/b\" must be"},
      {"an empty name", document(R"({"":{"command":"npx"}})"), "server name \"\" must be"},
      {"args that are not strings", document(R"({"a":{"command":"npx","args":[1]}})"),
       "args must be a list of strings"},
      {"a bad variable name", document(R"({"a":{"command":"npx","env":{"1X":"v"}}})"),
       "env variable \"1X\""},
      {"a variable that is not text", document(R"({"a":{"command":"npx","env":{"X":1}}})"),
       "env value of X must be a string"},
      {"enabled as text", document(R"({"a":{"command":"npx","enabled":"no"}})"), "enabled must be true or false"},
      {"http with a command only", document(R"({"a":{"transport":"http","command":"npx"}})"),
       "needs a url"},
      {"a url that is not http", document(R"({"a":{"url":"file:///etc/passwd"}})"),
       "url must start with http:// or https://"},
  };
  for (const auto& c : cases) {
    // Each bad document must be refused, and its message must contain the case's fragment.
    auto servers = parse_document(c.body, only_npx);
    ASSERT_FALSE(servers) << c.what;
    EXPECT_NE(servers.error().message.find(c.says), std::string::npos)
        << c.what << ": " << servers.error().message;
  }
}

TEST(McpEnvironment, ResolvesReferencesToStoredSecrets) {
  const std::map<std::string, std::string> stored{{"OPENAI_API_KEY", "sk-1"}, {"HOST", "db"}};
  // Unknown names come back as an empty optional, which resolve_env reports as not stored.
  const SecretLookup lookup = [&](std::string_view name) -> Result<std::optional<std::string>> {
    const auto it = stored.find(std::string(name));
    return it == stored.end() ? std::nullopt : std::optional(it->second);
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> entries;  // empty: an error
    const char* error;
  };
  // Only ${NAME} with a valid name counts as a reference: "$HOST" has no braces, "${ " has a
  // space, "${1X}" starts with a digit and the last "${HOST" is unclosed, so all stay as written.
  // Missing names are listed once each, in first-seen order: ONE, TWO.
  const Case cases[] = {
      {"a reference and a literal, in order",
       {{"API_KEY", "${OPENAI_API_KEY}"}, {"MODE", "fast"}},
       {"API_KEY=sk-1", "MODE=fast"},
       ""},
      {"references inside text", {{"URL", "postgres://${HOST}:5432/${HOST}"}}, {"URL=postgres://db:5432/db"}, ""},
      {"what is no reference stays as written",
       {{"A", "$HOST ${ ${1X} ${HOST"}},
       {"A=$HOST ${ ${1X} ${HOST"},
       ""},
      {"a missing secret is named", {{"T", "${GITHUB_TOKEN}"}}, {}, "secret GITHUB_TOKEN is not stored"},
      {"every missing secret is named once",
       {{"A", "${ONE}"}, {"B", "${TWO}${ONE}"}},
       {},
       "secrets ONE, TWO are not stored"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_env(c.env, lookup);
    // An empty expected list means the case must fail.
    if (c.entries.empty()) {
      ASSERT_FALSE(resolved) << c.what;
      EXPECT_NE(resolved.error().message.find(c.error), std::string::npos) << resolved.error().message;
      // Never a value in the words.
      EXPECT_EQ(resolved.error().message.find("sk-1"), std::string::npos);
    } else {
      ASSERT_TRUE(resolved) << c.what << ": " << resolved.error().message;
      EXPECT_EQ(*resolved, c.entries) << c.what;
    }
  }
  // A lookup that itself fails makes resolve_env fail; the secret is not treated as merely
  // missing.
  const SecretLookup broken = [](std::string_view) -> Result<std::optional<std::string>> {
    return Error{"keyring locked"};
  };
  EXPECT_FALSE(resolve_env({{"A", "${X}"}}, broken));
  // Names come back in order of first appearance, with duplicates dropped.
  EXPECT_EQ(secret_references("${OPENAI_API_KEY}-${B}-${OPENAI_API_KEY}"),
            (std::vector<std::string>{"OPENAI_API_KEY", "B"}));
}

TEST(McpEnvironment, StartsFromACleanBaseTheServerMayOverride) {
  const auto base = base_environment({"PATH=/usr/bin", "HOME=/home/me", "LANG=C.UTF-8",
                                      "LC_ALL=C", "KESTROVA_DATA_DIR=/data",
                                      "KESTROVA_FAMILY=x", "OPENAI_API_KEY=sk-secret",
                                      "GITHUB_TOKEN=ghp_x", "AWS_SECRET_ACCESS_KEY=y",
                                      "npm_config_cache=/c", "EDITOR=vi"});
  // Only PATH, HOME, LANG, LC_ALL and the npm_config_ entry pass into the base; KESTROVA_
  // settings, keys, tokens and EDITOR do not.
  EXPECT_EQ(base, (std::vector<std::string>{"PATH=/usr/bin", "HOME=/home/me", "LANG=C.UTF-8",
                                            "LC_ALL=C", "npm_config_cache=/c"}));
  // A server variable that names a base entry removes it from its place and is appended after the
  // base entries, so HOME moves to the end; new names follow in the order given.
  EXPECT_EQ(merge_environment(base, {"HOME=/elsewhere", "TOKEN=t"}),
            (std::vector<std::string>{"PATH=/usr/bin", "LANG=C.UTF-8", "LC_ALL=C",
                                      "npm_config_cache=/c", "HOME=/elsewhere", "TOKEN=t"}));
}

TEST(McpTemplates, PinTheirPackagesAndNameTheSecretsTheyNeed) {
  ASSERT_FALSE(templates().empty());
  for (const auto& entry : templates()) {
    const auto& args = entry.server.args;
    const bool pinned = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
      const auto at = arg.rfind('@');
      return at != std::string::npos && at > 0 && at + 1 < arg.size() &&
             std::isdigit(static_cast<unsigned char>(arg[at + 1]));
    });
    EXPECT_TRUE(pinned) << entry.name;
    std::vector<std::string> referenced;
    for (const auto& [name, value] : entry.server.env) {
      for (auto& secret : secret_references(value)) referenced.push_back(std::move(secret));
    }
    // References collected from env, in order, must equal required_env_vars exactly, order
    // included.
    EXPECT_EQ(referenced, entry.required_env_vars) << entry.name;
    // What the template installs is a valid entry.
    EXPECT_TRUE(parse_entry(entry.name, to_entry(install(entry, entry.name)))) << entry.name;
  }
  const auto* github = find_template("github");
  ASSERT_NE(github, nullptr);
  EXPECT_EQ(github->required_env_vars, std::vector<std::string>{"GITHUB_PERSONAL_ACCESS_TOKEN"});
  EXPECT_EQ(find_template("nope"), nullptr);
}

TEST(McpTools, NamesFitTheModelsRules) {
  using agent::tools::mcp_offers;
  using agent::tools::mcp_tool_name;
  // '.' and '/' become '_' and '-' is kept, giving mcp__<server>__<tool>.
  EXPECT_EQ(mcp_tool_name("my.server", "get-file/v2"), "mcp__my_server__get-file_v2");
  std::vector<ToolInfo> tools{{"echo", "Echoes", json::parse(R"({"$schema":"x","type":"object"})")},
                              {"echo", "again", json::object()},
                              {std::string(80, 'x'), "too long", json::object()}};
  std::vector<ServerTools> servers;
  servers.push_back({"everything", tools});
  servers.push_back({"broken", Error{"did not start"}});
  // Only one offer survives: a single echo, with the repeated name and the 80-character name
  // dropped, and the server that failed to start offering nothing.
  const auto offers = mcp_offers(servers);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].name, "mcp__everything__echo");
  EXPECT_EQ(offers[0].target.server, "everything");
  // "$schema" is removed from the parameters and an empty "properties" is added.
  EXPECT_EQ(offers[0].definition["parameters"], json::parse(R"({"type":"object","properties":{}})"));
}

TEST(McpAnswers, ToolResultsAndToolListsAsTheyCome) {
  auto result = call_result_of(json::parse(R"({"content":[{"type":"text","text":"one"},
      {"type":"image","data":"..."},{"type":"text","text":"two"}],"isError":true})"),
                               1000);
  EXPECT_TRUE(result.is_error);
  // Text parts are joined with newlines, a non-text part shows as "[image]", and isError carries
  // over.
  EXPECT_EQ(result.text, "one\n[image]\ntwo");
  const auto cut = call_result_of(json{{"content", {{{"type", "text"}, {"text", std::string(5000, 'a')}}}}}, 1024);
  EXPECT_FALSE(cut.is_error);
  // With a 1024-byte limit, 5000 characters are cut to under 1100 and a note "cut at 1 KB" is
  // added.
  EXPECT_LT(cut.text.size(), 1100u);
  EXPECT_NE(cut.text.find("cut at 1 KB"), std::string::npos);
  // With no content, structuredContent is returned as its JSON text.
  EXPECT_EQ(call_result_of(json::parse(R"({"structuredContent":{"n":1}})"), 100).text, R"({"n":1})");

  std::string cursor;
  const auto listed = tools_of(json::parse(R"({"tools":[{"name":"a","description":"A",
      "inputSchema":{"type":"object"}},{"description":"nameless"}],"nextCursor":"2"})"),
                               cursor);
  // The nameless tool is skipped, and cursor takes nextCursor for the next page.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "a");
  EXPECT_EQ(cursor, "2");

  // Streamable HTTP answers as event streams: CRLF, several data lines, other events skipped.
  const auto messages = sse_messages(
      "event: ping\r\ndata: {\"x\":1}\r\n\r\nid: 1\r\nevent: message\r\ndata: {\"id\":1,\r\ndata: "
      "\"result\":{}}\r\n\r\ndata: not json\n\ndata: {\"id\":2}\n\ndata: {\"id\":3}");
  // The ping event is skipped, the two data lines of the message event join into one JSON value,
  // and "not json" is dropped.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["id"], 1);
  EXPECT_EQ(messages[1]["id"], 2);  // the last event is not finished yet
}

}  // namespace
}  // namespace kestrova::mcp
