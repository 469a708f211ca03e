// The project family through the real server: registry, creation stream, takeover, uploads and
// PRD import, on folders made under /tmp for each test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "projects/slug.hpp"
#include "projects/takeover.hpp"
#include "test_backend.hpp"
#include "test_files.hpp"
#include "util/process.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::read_text;
using test::write_file;

// Runs a program in `dir` and fails the test when it does not succeed.
void run_ok(const std::vector<std::string>& argv, const fs::path& dir) {
  process::Options options;
  options.cwd = dir;
  auto ran = process::run(argv, options);
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << argv[0] << " " << argv[1] << ": " << ran->err;
}

struct Frame {
  std::string event;
  json data;
};

// Server-sent events as the app reads them: frames split at blank lines, "event: " and
// "data: " lines.
std::vector<Frame> parse_frames(const std::string& body) {
  std::vector<Frame> frames;
  std::size_t at = 0;
  for (auto end = body.find("\n\n"); end != std::string::npos; end = body.find("\n\n", at)) {
    std::istringstream lines(body.substr(at, end - at));
    at = end + 2;
    Frame frame{"log", nullptr};
    std::string line, data;
    while (std::getline(lines, line)) {
      if (line.rfind("event: ", 0) == 0) frame.event = line.substr(7);
      if (line.rfind("data: ", 0) == 0) data += line.substr(6);
    }
    frame.data = json::parse(data);
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string multipart_body(const std::vector<std::pair<std::string, std::string>>& fields,
                           const std::string& file_name, const std::string& content) {
  std::string body;
  for (const auto& [name, value] : fields) {
    body +=
        "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  }
  body += "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
          "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--XyZ--\r\n";
  return body;
}

constexpr const char* kMultipart = "Content-Type: multipart/form-data; boundary=XyZ\r\n";

class Projects : public ::testing::Test {
 protected:
  json create(const std::string& name, const fs::path& path) {
    const auto response =
        backend.post_json("/api/orchestrator/projects", {{"name", name}, {"path", path.string()}});
    EXPECT_EQ(response.result_int(), 201) << response.body();
    return test::json_body(response);
  }

  test::ClientResponse upload(const std::string& slug, const std::string& route,
                              const std::vector<std::pair<std::string, std::string>>& fields,
                              const std::string& file_name, const std::string& content) {
    return backend.request("POST", "/api/orchestrator/projects/" + slug + "/" + route,
                           multipart_body(fields, file_name, content), kMultipart);
  }

  test::TempDir work;
  test::TestBackend backend;
};

TEST(ProjectSlug, FollowsTheNameRule) {
  const std::pair<const char*, const char*> cases[] = {{"My Shop: Online!", "my-shop-online"},
                                                       {"Café Bar", "caf-bar"},
                                                       {"  Shop App  ", "shop-app"},
                                                       {"!!!", ""},
                                                       {"ABC--123", "abc-123"}};
  for (const auto& [name, slug] : cases)
    EXPECT_EQ(projects::slug_from_name(name), slug) << name;
}

TEST(Process, CapturesOutputAndExitStatusWithoutAShell) {
  auto ran = process::run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, "out\n");
  EXPECT_EQ(ran->err, "err\n");
  EXPECT_EQ(ran->exit_code, 3);

  // An argument is passed as it is: nothing in it is expanded.
  auto echoed = process::run({"echo", "$(id) ; *"});
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->out, "$(id) ; *\n");

  auto missing = process::run({"kestrova-no-such-tool"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().failure, process::Failure::not_found);
}

TEST_F(Projects, RegistryListsNewestFirstWithStatusAndDeletes) {
  create("Alpha", work.path() / "alpha");
  const auto beta = create("Beta Shop", work.path() / "beta");
  EXPECT_EQ(beta["slug"], "beta-shop");
  EXPECT_EQ(beta["status"], "intake");
  EXPECT_TRUE(fs::is_regular_file(work.path() / "beta" / "AGENTS.md"));

  auto list = test::json_body(backend.request("GET", "/api/orchestrator/projects"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["slug"], "beta-shop");
  EXPECT_EQ(list[1]["slug"], "alpha");
  EXPECT_EQ(list[1]["local_path"], (work.path() / "alpha").string());

  // A second project of the same name is refused; an existing folder with files is registered
  // as it is.
  EXPECT_EQ(backend
                .post_json("/api/orchestrator/projects",
                           {{"name", "alpha"}, {"path", (work.path() / "other").string()}})
                .result_int(),
            409);
  write_file(work.path() / "legacy" / "main.c", "int main() {}\n");
  create("Legacy", work.path() / "legacy");
  EXPECT_FALSE(fs::exists(work.path() / "legacy" / "AGENTS.md"));

  const auto status =
      test::json_body(backend.request("GET", "/api/orchestrator/projects/alpha/status"));
  EXPECT_FALSE(status["project"]["updated_at"].get<std::string>().empty());
  ASSERT_EQ(status["phases"].size(), 7u);
  EXPECT_EQ(status["phases"][0], json({{"phase", "intake"}, {"status", "in_progress"}}));
  EXPECT_EQ(status["phases"][2], json({{"phase", "prd"}, {"status", "pending"}}));

  EXPECT_EQ(backend.request("DELETE", "/api/orchestrator/projects/alpha").result_int(), 200);
  EXPECT_TRUE(fs::exists(work.path() / "alpha"));  // files stay unless asked
  EXPECT_EQ(backend.request("DELETE", "/api/orchestrator/projects/alpha").result_int(), 404);
  EXPECT_EQ(backend.request("GET", "/api/orchestrator/projects/alpha/status").result_int(), 404);
  EXPECT_EQ(test::json_body(backend.request("GET", "/api/orchestrator/projects")).size(), 2u);
}

TEST_F(Projects, PurgeNeedsAMarkerAndNeverFollowsLinksOut) {
  // A folder the backend made, whose markers have gone since.
  const auto folder = work.path() / "plain";
  create("Plain", folder);
  for (const char* marker : {"_bmad", "_bmad-output", "AGENTS.md"}) fs::remove_all(folder / marker);
  write_file(folder / "keep.txt", "mine");

  const auto refused =
      backend.request("DELETE", "/api/orchestrator/projects/plain?purge_files=true");
  EXPECT_EQ(refused.result_int(), 409);
  EXPECT_TRUE(fs::exists(folder / "keep.txt"));
  EXPECT_EQ(test::json_body(backend.request("GET", "/api/orchestrator/projects")).size(), 1u);

  // With a marker it goes, but a link inside only loses the link, not what it points to.
  const auto outside = work.path() / "outside";
  write_file(outside / "precious.txt", "keep me");
  write_file(folder / "AGENTS.md", "# Plain\n");
  fs::create_directory_symlink(outside, folder / "link");
  const auto purged =
      backend.request("DELETE", "/api/orchestrator/projects/plain?purge_files=true");
  EXPECT_EQ(purged.result_int(), 200) << purged.body();
  EXPECT_EQ(test::json_body(purged)["purged_files"], true);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(read_text(outside / "precious.txt"), "keep me");
}

TEST_F(Projects, CreateStreamScaffoldsAndStreamsLogAndDone) {
  const auto folder = work.path() / "parent" / "shop-app";
  const auto response = backend.post_json(
      "/api/orchestrator/projects:create-stream",
      {{"name", "Shop App"}, {"path", folder.string()}, {"client", "Acme"}, {"preset", "minimal"}});
  ASSERT_EQ(response.result_int(), 200) << response.body();
  EXPECT_EQ(response[http::field::content_type], "text/event-stream");

  const auto frames = parse_frames(response.body());
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames.front().event, "log");
  EXPECT_TRUE(frames.front().data.is_string());
  const auto& done = frames.back();
  EXPECT_EQ(done.event, "done");
  EXPECT_EQ(done.data["project"]["slug"], "shop-app");
  EXPECT_EQ(done.data["project"]["client"], "Acme");
  for (const char* marker : {"_bmad", "_bmad-output", "AGENTS.md"}) {
    EXPECT_TRUE(fs::exists(folder / marker)) << marker;
  }
  EXPECT_EQ(test::json_body(backend.request("GET", "/api/orchestrator/projects"))[0]["slug"],
            "shop-app");

  // Refused before any stream starts: a folder with files, a relative path, a nameless name.
  write_file(work.path() / "full" / "x.txt", "x");
  const std::pair<json, int> refusals[] = {
      {{{"name", "Full"}, {"path", (work.path() / "full").string()}}, 409},
      {{{"name", "Shop App"}, {"path", (work.path() / "again").string()}}, 409},
      {{{"name", "Rel"}, {"path", "projects/rel"}}, 400},
      {{{"name", "!!!"}, {"path", (work.path() / "bang").string()}}, 422},
  };
  for (const auto& [body, status] : refusals) {
    const auto refused = backend.post_json("/api/orchestrator/projects:create-stream", body);
    EXPECT_EQ(refused.result_int(), status) << body.dump();
    EXPECT_TRUE(test::json_body(refused)["detail"].is_string());
  }
  EXPECT_FALSE(fs::exists(work.path() / "bang"));
}

TEST_F(Projects, TakeoverClonesARepositoryAndClassifiesIt) {
  // A bare repository with one commit holding a Node.js manifest.
  const auto bare = work.path() / "origin.git";
  const auto seed = work.path() / "seed";
  fs::create_directories(seed);
  run_ok({"git", "init", "--bare", "--quiet", bare.string()}, work.path());
  run_ok({"git", "init", "--quiet"}, seed);
  write_file(seed / "package.json", "{\"dependencies\": {\"express\": \"4\"}}\n");
  run_ok({"git", "add", "package.json"}, seed);
  run_ok({"git", "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "--quiet", "-m",
          "seed"},
         seed);
  run_ok({"git", "push", "--quiet", bare.string(), "HEAD:refs/heads/main"}, seed);
  run_ok({"git", "--git-dir", bare.string(), "symbolic-ref", "HEAD", "refs/heads/main"}, seed);

  const auto target = work.path() / "clones" / "legacy-app";
  const auto response =
      backend.post_json("/api/orchestrator/projects:takeover", {{"name", "Legacy App"},
                                                                {"repo", "file://" + bare.string()},
                                                                {"path", target.string()},
                                                                {"preset", "auto"}});
  ASSERT_EQ(response.result_int(), 201) << response.body();
  const auto project = test::json_body(response)["project"];
  EXPECT_EQ(project["slug"], "legacy-app");
  EXPECT_EQ(project["preset"], "nodejs-saas");
  EXPECT_EQ(project["local_path"], target.string());
  EXPECT_TRUE(fs::is_regular_file(target / "package.json"));

  // A local checkout is adopted where it is, untouched.
  const auto adopted = backend.post_json(
      "/api/orchestrator/projects:takeover",
      {{"name", "Seed"}, {"path", seed.string()}, {"preset", "static-marketing"}});
  ASSERT_EQ(adopted.result_int(), 201) << adopted.body();
  EXPECT_EQ(test::json_body(adopted)["project"]["preset"], "static-marketing");
  EXPECT_FALSE(fs::exists(seed / "AGENTS.md"));
}

TEST_F(Projects, TakeoverRefusalsCarryCodeHintAndGitOutput) {
  write_file(work.path() / "taken" / "x.txt", "x");
  struct Case {
    json body;
    int status;
    const char* code;
    bool has_stderr;
  };
  const Case cases[] = {
      {{{"name", "A"},
        {"repo", "--upload-pack=touch /tmp/x"},
        {"path", (work.path() / "a").string()}},
       400,
       "invalid_repo",
       false},
      {{{"name", "B"},
        {"repo", "file://" + (work.path() / "missing.git").string()},
        {"path", (work.path() / "b").string()}},
       422,
       "repo_not_found",
       true},
      {{{"name", "C"}, {"repo", "file:///nowhere.git"}, {"path", (work.path() / "taken").string()}},
       409,
       "target_exists",
       false},
      {{{"name", "D"}, {"path", (work.path() / "no-such-dir").string()}},
       404,
       "path_not_found",
       false},
      {{{"name", "E"}, {"path", "relative/dir"}}, 400, "invalid_path", false},
  };
  for (const auto& c : cases) {
    const auto response = backend.post_json("/api/orchestrator/projects:takeover", c.body);
    EXPECT_EQ(response.result_int(), c.status) << c.body.dump();
    const auto detail = test::json_body(response)["detail"];
    EXPECT_EQ(detail["code"], c.code) << c.body.dump();
    EXPECT_TRUE(detail["reason"].is_string() && detail["hint"].is_string()) << detail.dump();
    EXPECT_EQ(detail["stderr"].is_string(), c.has_stderr) << detail.dump();
  }
  EXPECT_FALSE(fs::exists(work.path() / "b"));
  EXPECT_TRUE(test::json_body(backend.request("GET", "/api/orchestrator/projects")).empty());

  // Without git on PATH the answer names the missing tool, which the app recognises.
  const std::string saved_path = std::getenv("PATH");
  ::setenv("PATH", work.path().c_str(), 1);
  const auto no_git = backend.post_json("/api/orchestrator/projects:takeover",
                                        {{"name", "F"},
                                         {"repo", "https://example.com/f.git"},
                                         {"path", (work.path() / "f").string()}});
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(no_git.result_int(), 503);
  EXPECT_NE(test::json_body(no_git)["detail"].get<std::string>().find("requires host tools: git"),
            std::string::npos);
}

TEST(CloneProtocols, OnlyTheAllowedTransports) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://example.com/a.git", "https"},
      {"HTTPS://example.com/a.git", "https"},
      {"ssh://git@example.com/a.git", "ssh"},
      {"git+ssh://example.com/a.git", "ssh"},
      {"git@example.com:team/a.git", "ssh"},
      {"example.com:a.git", "ssh"},
      {"git://example.com/a.git", "git"},
      {"file:///srv/a.git", "file"},
      {"/srv/a.git", "file"},
      {"fd::16", std::nullopt},
      {"ext::sh -c touch% /tmp/pwned", std::nullopt},
      {"fd::16/x", std::nullopt},
      {"host:path::x", std::nullopt},
      {"http://example.com/a.git", std::nullopt},
      {"ftp://example.com/a.git", std::nullopt},
      {"::x", std::nullopt},
      {":x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, protocol] : cases) {
    EXPECT_EQ(projects::clone_protocol(address), protocol) << address;
  }
}

TEST_F(Projects, TakeoverRefusesTransportsThatAreNotClones) {
  for (const char* repo : {"fd::16", "ext::sh -c touch% pwned", "http://127.0.0.1:9/a.git"}) {
    SCOPED_TRACE(repo);
    const auto target = work.path() / "clone";
    const auto response = backend.post_json(
        "/api/orchestrator/projects:takeover",
        {{"name", "Grab"}, {"repo", repo}, {"path", target.string()}, {"preset", "auto"}});
    EXPECT_EQ(response.result_int(), 422) << response.body();
    const auto detail = test::json_body(response)["detail"];
    EXPECT_EQ(detail["code"], "unsupported_protocol") << detail.dump();
    EXPECT_TRUE(detail["reason"].is_string() && detail["hint"].is_string()) << detail.dump();
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_TRUE(test::json_body(backend.request("GET", "/api/orchestrator/projects")).empty());
}

TEST_F(Projects, UploadsStayInsideTheProject) {
  const auto folder = work.path() / "up";
  create("Up", folder);
  for (const char* name : {"../evil.txt", "..", "a/b.txt", "..\\evil.txt"}) {
    const auto refused = upload("up", "uploads", {{"purpose", "attachment"}}, name, "x");
    EXPECT_EQ(refused.result_int(), 400) << name;
  }
  EXPECT_FALSE(fs::exists(work.path() / "evil.txt"));

  for (const char* expected : {"uploads/my_notes.txt", "uploads/my_notes-1.txt"}) {
    const auto stored = upload("up", "uploads", {{"purpose", "attachment"}}, "my notes.txt", "hi");
    ASSERT_EQ(stored.result_int(), 201) << stored.body();
    EXPECT_EQ(test::json_body(stored)["rel_path"], expected);
    EXPECT_EQ(read_text(folder / expected), "hi");
  }
  EXPECT_EQ(upload("nope", "uploads", {}, "a.txt", "x").result_int(), 404);
  const auto truncated =
      backend.request("POST", "/api/orchestrator/projects/up/uploads",
                      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"", kMultipart);
  EXPECT_EQ(truncated.result_int(), 400);
}

TEST_F(Projects, ImportsADocxAsMarkdownAndMergesText) {
  const auto folder = work.path() / "prd";
  create("Prd", folder);
  write_file(work.path() / "in.md", "# Receipts\n\nScan **receipts** and track budgets.\n");
  run_ok({"pandoc", "-o", "prd.docx", "in.md"}, work.path());

  const auto imported =
      upload("prd", "prd:import", {{"mode", "replace"}, {"auto_approve", "false"}}, "Brief.DOCX",
             read_text(work.path() / "prd.docx"));
  ASSERT_EQ(imported.result_int(), 200) << imported.body();
  const auto answer = test::json_body(imported);
  EXPECT_EQ(answer["mode"], "replace");
  EXPECT_EQ(answer["phase"]["status"], "in_review");
  const auto prd = folder / "_bmad-output" / "planning-artifacts" / "prd.md";
  EXPECT_NE(read_text(prd).find("# Receipts"), std::string::npos) << read_text(prd);
  EXPECT_NE(read_text(prd).find("**receipts**"), std::string::npos);

  const auto merged =
      upload("prd", "prd:import", {{"mode", "merge"}}, "extra.txt", "Also: shared budgets.\n");
  ASSERT_EQ(merged.result_int(), 200) << merged.body();
  EXPECT_NE(read_text(prd).find("# Receipts"), std::string::npos);
  EXPECT_NE(read_text(prd).find("Also: shared budgets."), std::string::npos);

  const auto status =
      test::json_body(backend.request("GET", "/api/orchestrator/projects/prd/status"));
  EXPECT_EQ(status["phases"][2], json({{"phase", "prd"}, {"status", "in_review"}}));

  const auto unsupported = upload("prd", "prd:import", {}, "notes.rtf", "x");
  EXPECT_EQ(unsupported.result_int(), 400);
  EXPECT_EQ(test::json_body(unsupported)["detail"], "unsupported");
  EXPECT_EQ(upload("prd", "prd:import", {{"mode", "append"}}, "a.md", "x").result_int(), 400);
}

TEST(ProjectSystem, NamesTheDefaultProjectsFolderAndPresets) {
  test::TestBackend backend;
  const auto home = test::json_body(backend.request("GET", "/api/orchestrator/system/home"));
  EXPECT_TRUE(home["projects_dir"].get<std::string>().ends_with("/KestrovaProjects"));
  const auto presets = test::json_body(backend.request("GET", "/api/orchestrator/presets"));
  ASSERT_FALSE(presets.empty());
  EXPECT_EQ(presets[0]["name"], "minimal");
  EXPECT_TRUE(presets[0]["language"].is_null());
}

}  // namespace
}  // namespace kestrova
