// The workspace rail's endpoints through the real server, on project folders made under /tmp:
// the tree, reading and saving files, artifacts, raw bytes, opening outside the app, and what
// happens to a path that tries to leave the project.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "api/projects/workspace_files.hpp"
#include "test_backend.hpp"
#include "util/file_replace.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
namespace ws = api::projects::workspace;
using nlohmann::json;

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file under `dir` with its content, links listed as links.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const auto name = entry.path().lexically_relative(dir).string();
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = read_text(entry.path());
    }
  }
  return files;
}

std::string url_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TEST(WorkspaceFiles, BinaryDetection) {
  const std::string cut_euro = std::string(ws::kSniffBytes - 1, 'a') + "\xE2\x82\xAC";  // € over the edge
  const struct {
    const char* name;
    std::string content;
    bool binary;
  } cases[] = {
      {"plain text", "hello\nworld\n", false},
      {"empty", "", false},
      {"UTF-8 text", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x8D", false},
      {"NUL byte", std::string("ab\0cd", 5), true},
      {"PNG header", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), true},
      {"Latin-1 byte", "caf\xE9", true},
      {"overlong slash", "a\xC0\xAF", true},
      {"surrogate", "\xED\xA0\x80", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", true},
      {"sequence cut at the end of the file", "abc\xE2\x82", true},
      {"sequence cut by the sniff window", cut_euro + "more text", false},
      {"bad byte after the sniff window", std::string(ws::kSniffBytes + 10, 'a') + "\xFF", true},
      {"NUL after the sniff window stays text", std::string(ws::kSniffBytes, 'a') + std::string(1, '\0'),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(ws::looks_binary(c.content), c.binary) << c.name;
}

class WorkspaceRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = work_.path() / "proj";
    outside_ = work_.path() / "outside";
    const auto created =
        backend_.post_json("/api/orchestrator/projects", {{"name", "Rail"}, {"path", project_.string()}});
    ASSERT_EQ(created.result_int(), 201) << created.body();
    write_file(outside_ / "secret.txt", "top secret");
  }

  test::ClientResponse get(const std::string& target) { return backend_.request("GET", base_ + target); }
  test::ClientResponse put(const json& body) { return backend_.put_json(base_ + "/file", body); }

  std::vector<std::string> tree(const std::string& query) {
    const auto answer = get("/tree" + query);
    EXPECT_EQ(answer.result_int(), 200) << answer.body();
    const auto body = test::json_body(answer);
    std::vector<std::string> rows;
    for (const auto& entry : body["entries"]) {
      rows.push_back(entry["kind"].get<std::string>() + " " + entry["path"].get<std::string>());
    }
    return rows;
  }

  test::TempDir work_;
  test::TestBackend backend_;
  fs::path project_;
  fs::path outside_;
  const std::string base_ = "/api/orchestrator/projects/rail";
};

TEST_F(WorkspaceRoutes, TreeListsOneLevelFoldersFirstAndHidesDotfiles) {
  write_file(project_ / "src" / "main.ts", "x");
  write_file(project_ / "README.md", "x");
  write_file(project_ / "b.txt", "x");
  write_file(project_ / ".env", "x");
  fs::create_directories(project_ / "Zeta");
  fs::create_directories(project_ / ".git");

  EXPECT_EQ(tree(""), (std::vector<std::string>{"dir _bmad", "dir _bmad-output", "dir docs", "dir src",
                                                "dir Zeta", "file AGENTS.md", "file b.txt",
                                                "file README.md"}));
  EXPECT_EQ(tree("?subpath=.&show_hidden=true"),
            (std::vector<std::string>{"dir .git", "dir _bmad", "dir _bmad-output", "dir docs", "dir src",
                                      "dir Zeta", "file .env", "file AGENTS.md", "file b.txt",
                                      "file README.md"}));
  // Paths come back as the next request's subpath, whatever form this one had.
  EXPECT_EQ(tree("?subpath=src/"), std::vector<std::string>{"file src/main.ts"});
  EXPECT_EQ(tree("?subpath=./src"), std::vector<std::string>{"file src/main.ts"});

  EXPECT_EQ(get("/tree?subpath=README.md").result_int(), 400);
  EXPECT_EQ(get("/tree?subpath=nope").result_int(), 404);
  EXPECT_EQ(backend_.request("GET", "/api/orchestrator/projects/ghost/tree").result_int(), 404);
}

TEST_F(WorkspaceRoutes, TreeCutsAHugeFolder) {
  const auto big = project_ / "big";
  fs::create_directories(big);
  for (std::size_t i = 0; i < ws::kMaxEntries + 7; ++i) std::ofstream(big / ("f" + std::to_string(i)));
  const auto answer = test::json_body(get("/tree?subpath=big"));
  EXPECT_EQ(answer["entries"].size(), ws::kMaxEntries);
  EXPECT_EQ(answer["total"], ws::kMaxEntries + 7);
  EXPECT_EQ(answer["truncated"], true);
}

// Every way out of the project, on every endpoint that takes a path: refused, nothing outside
// read, written or created.
TEST_F(WorkspaceRoutes, PathsLeavingTheProjectAreRefused) {
  fs::create_directory_symlink(outside_, project_ / "link-out");
  fs::create_symlink(outside_ / "created-through-link.txt", project_ / "dangling.txt");
  fs::create_directory_symlink(outside_ / "new-folder", project_ / "dangling-dir");
  const auto before = snapshot(outside_);

  const std::string attempts[] = {
      "../outside/secret.txt",        "/" + (outside_ / "secret.txt").relative_path().string(),
      "link-out/secret.txt",          "docs/../../outside/secret.txt",
      "dangling.txt",                 "dangling-dir/file.txt",
  };
  for (const auto& path : attempts) {
    SCOPED_TRACE(path);
    const auto query = "?path=" + url_encode(path);
    for (const auto& answer :
         {get("/file" + query), get("/artifact" + query), get("/artifact-raw" + query),
          get("/tree?subpath=" + url_encode(path)), put({{"path", path}, {"content", "pwned"}}),
          backend_.post_json(base_ + "/open-external", {{"path", path}})}) {
      EXPECT_TRUE(answer.result_int() == 403 || answer.result_int() == 404) << answer.result_int() << " "
                                                                            << answer.body();
      EXPECT_EQ(answer.body().find("top secret"), std::string::npos);
    }
  }
  // Percent-encoded dots arrive decoded and are refused the same way.
  for (const auto* target : {"/file?path=%2e%2e/outside/secret.txt", "/tree?subpath=%2E%2E",
                             "/artifact-raw?path=%2e%2e%2foutside%2fsecret.txt"}) {
    const auto answer = get(target);
    EXPECT_EQ(answer.result_int(), 403) << target;
    EXPECT_EQ(answer.body().find("top secret"), std::string::npos);
  }
  EXPECT_EQ(snapshot(outside_), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside_ / "created-through-link.txt")));
  EXPECT_TRUE(fs::is_symlink(project_ / "dangling.txt"));
}

TEST_F(WorkspaceRoutes, ReadsTextAndMarksBinaryAndHugeFiles) {
  write_file(project_ / "notes.md", "# Notes\ncaf\xC3\xA9\n");
  write_file(project_ / "logo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  write_file(project_ / "huge.log", std::string(ws::kMaxTextBytes + 1, 'x'));
  write_file(project_ / "huge.bin", std::string(1, '\0') + std::string(ws::kMaxTextBytes, 'x'));
  // A link inside the project is followed to its target.
  fs::create_symlink("notes.md", project_ / "alias.md");

  const auto text = test::json_body(get("/file?path=notes.md"));
  EXPECT_EQ(text["content"], "# Notes\ncaf\xC3\xA9\n");
  EXPECT_EQ(text["binary"], false);
  EXPECT_EQ(test::json_body(get("/file?path=alias.md"))["content"], text["content"]);

  for (const auto* binary : {"logo.png", "huge.bin"}) {
    const auto answer = test::json_body(get(std::string("/file?path=") + binary));
    EXPECT_EQ(answer["binary"], true) << binary;
    EXPECT_FALSE(answer.contains("content")) << binary;
  }
  const auto huge = get("/file?path=huge.log");
  EXPECT_EQ(huge.result_int(), 413);
  EXPECT_NE(test::json_body(huge)["detail"].get<std::string>().find("open it externally"), std::string::npos);

  EXPECT_EQ(get("/file?path=docs").result_int(), 400);
  EXPECT_EQ(get("/file?path=missing.md").result_int(), 404);
  EXPECT_EQ(get("/file").result_int(), 400);
}

TEST_F(WorkspaceRoutes, SavesReplaceTheFileKeepingItsMode) {
  write_file(project_ / "run.sh", "echo old\n");
  fs::permissions(project_ / "run.sh", fs::perms(0750));
  auto saved = put({{"path", "run.sh"}, {"content", "echo new\n"}});
  EXPECT_EQ(saved.result_int(), 200) << saved.body();
  EXPECT_EQ(read_text(project_ / "run.sh"), "echo new\n");
  EXPECT_EQ(fs::status(project_ / "run.sh").permissions(), fs::perms(0750));

  EXPECT_EQ(put({{"path", "docs/new.md"}, {"content", "fresh"}}).result_int(), 200);
  EXPECT_EQ(read_text(project_ / "docs" / "new.md"), "fresh");

  // Nothing is created along the way, and a folder is never replaced by a file.
  EXPECT_EQ(put({{"path", "no/such/dir.md"}, {"content", "x"}}).result_int(), 404);
  EXPECT_FALSE(fs::exists(project_ / "no"));
  EXPECT_EQ(put({{"path", "docs"}, {"content", "x"}}).result_int(), 400);
  EXPECT_EQ(put({{"path", "run.sh"}}).result_int(), 422);
  EXPECT_EQ(put({{"path", "run.sh"}, {"content", 42}}).result_int(), 400);
  EXPECT_EQ(read_text(project_ / "run.sh"), "echo new\n");
}

TEST_F(WorkspaceRoutes, SimultaneousSavesOfOneFileLeaveOneWholeVersion) {
  write_file(project_ / "shared.txt", "start");
  std::vector<std::string> versions;
  for (char c = 'a'; c < 'a' + 6; ++c) versions.push_back(std::string(512 * 1024, c));
  std::vector<std::thread> savers;
  std::vector<int> statuses(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    savers.emplace_back([&, i] {
      test::TestBackend& backend = backend_;
      statuses[i] = backend.put_json(base_ + "/file", {{"path", "shared.txt"}, {"content", versions[i]}})
                        .result_int();
    });
  }
  for (auto& saver : savers) saver.join();
  for (const int status : statuses) EXPECT_EQ(status, 200);
  const auto final_text = read_text(project_ / "shared.txt");
  EXPECT_NE(std::find(versions.begin(), versions.end(), final_text), versions.end());
  // No temporary file is left behind.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(project_)) names.insert(entry.path().filename().string());
  for (const auto& name : names) EXPECT_FALSE(files::is_temporary_name(name)) << name;
}

TEST_F(WorkspaceRoutes, ArtifactsAreTheMethodsOutputAndDocs) {
  write_file(project_ / "_bmad-output" / "prd.md", "x");
  write_file(project_ / "_bmad-output" / "planning-artifacts" / "architecture.md", "x");
  write_file(project_ / "_bmad-output" / ".hidden.md", "x");
  write_file(project_ / "docs" / "getting-started.md", "x");
  write_file(project_ / "src" / "app.ts", "x");
  fs::create_symlink(outside_ / "secret.txt", project_ / "_bmad-output" / "leak.md");
  fs::create_directory_symlink(outside_, project_ / "_bmad-output" / "leak-dir");

  std::vector<std::string> paths;
  const auto artifacts = test::json_body(get("/artifacts"));
  for (const auto& artifact : artifacts) paths.push_back(artifact["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"_bmad-output/planning-artifacts/architecture.md",
                                             "_bmad-output/prd.md", "docs/getting-started.md"}));
}

TEST_F(WorkspaceRoutes, RawBytesNeverRunAsAPage) {
  write_file(project_ / "img" / "dot.png", "\x89PNG");
  write_file(project_ / "img" / "x.svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>");
  write_file(project_ / "page.html", "<script>fetch('/api/agent/settings')</script>");
  write_file(project_ / "blob.dat", std::string("\0\1\2", 3));

  const struct {
    const char* path;
    const char* type;
  } cases[] = {{"img/dot.png", "image/png"},
               {"img/x.svg", "image/svg+xml"},
               {"page.html", "text/plain; charset=utf-8"},
               {"blob.dat", "application/octet-stream"}};
  for (const auto& c : cases) {
    const auto answer = get(std::string("/artifact-raw?path=") + c.path);
    EXPECT_EQ(answer.result_int(), 200) << c.path;
    EXPECT_EQ(answer[http::field::content_type], c.type) << c.path;
    EXPECT_EQ(answer["X-Content-Type-Options"], "nosniff");
    const auto csp = answer["Content-Security-Policy"];
    const std::string policy(csp.data(), csp.size());
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(policy.find("sandbox"), std::string::npos);
  }
  EXPECT_EQ(get("/artifact-raw?path=img/dot.png").body(), "\x89PNG");
}

// Opening outside the app runs the real program found on PATH; here a stand-in `code` that
// records what it was given.
TEST_F(WorkspaceRoutes, OpensInTheEditorFoundOnPath) {
  const auto bin = work_.path() / "bin";
  const auto record = work_.path() / "opened.txt";
  write_file(bin / "code", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n");
  fs::permissions(bin / "code", fs::perms(0755));
  write_file(project_ / "docs" / "a b.md", "x");

  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.c_str(), 1);
  const auto opened =
      backend_.post_json(base_ + "/open-external", {{"path", "docs/a b.md"}, {"editor", "code"}});
  const auto cursor =
      backend_.post_json(base_ + "/open-external", {{"path", "docs/a b.md"}, {"editor", "cursor"}});
  const auto unknown =
      backend_.post_json(base_ + "/open-external", {{"path", "docs/a b.md"}, {"editor", "sh"}});
  ::setenv("PATH", saved_path.c_str(), 1);

  EXPECT_EQ(opened.result_int(), 200) << opened.body();
  // The program runs detached: wait until it has written its whole line.
  for (int waited = 0; waited < 250 && read_text(record).find('\n') == std::string::npos; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(read_text(record), fs::canonical(project_ / "docs" / "a b.md").string() + "\n");
  EXPECT_EQ(cursor.result_int(), 422);
  EXPECT_NE(test::json_body(cursor)["detail"].get<std::string>().find("Cursor"), std::string::npos);
  EXPECT_EQ(unknown.result_int(), 400);
}

}  // namespace
}  // namespace kestrova
