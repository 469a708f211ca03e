// The terminal endpoints against a real server: commands through the shell, pseudo-terminal
// sessions over the WebSocket, git state of a real repository.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "api/terminal/terminal_socket.hpp"
#include "terminal/terminal_service.hpp"
#include "terminal/exec.hpp"
#include "test_backend.hpp"
#include "test_client.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kAppOrigin = "kestrova-ui://localhost";

bool process_gone(pid_t pid) {
  // Gone, or only a zombie waiting for whoever adopted it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto paren = line.rfind(')');
  return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

bool eventually(const std::function<bool()>& check, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}

pid_t read_pid(const fs::path& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

// A WebSocket client of /ws/terminal that collects the output frames it reads.
class TerminalClient {
 public:
  explicit TerminalClient(std::uint16_t port) : ws_(ioc_) {
    ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set(boost::beast::http::field::origin, kAppOrigin); }));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws/terminal");
    ws_.next_layer().expires_never();
  }

  void send(const std::string& text) { ws_.write(net::buffer(text)); }
  void send(const json& frame) { send(frame.dump()); }

  // Reads frames until the collected output holds `needle` (or ten seconds pass).
  bool read_until(const std::string& needle) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (output_.find(needle) == std::string::npos) {
      if (Clock::now() > end) return false;
      ws_.next_layer().expires_after(std::chrono::seconds(10));
      boost::beast::flat_buffer buffer;
      boost::beast::error_code ec;
      ws_.read(buffer, ec);
      if (ec) return false;
      const auto frame = json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
      if (frame.value("type", "") == "exit") {
        exit_code_ = frame.value("exit_code", -1);
        output_ += "[exit frame]";
        continue;
      }
      EXPECT_EQ(frame.value("type", ""), "output");
      output_ += frame.value("data", "");
    }
    return true;
  }

  const std::string& output() const { return output_; }
  std::optional<int> exit_code() const { return exit_code_; }
  void close() { ws_.close(websocket::close_code::normal); }

 private:
  std::optional<int> exit_code_;
  net::io_context ioc_;
  websocket::stream<boost::beast::tcp_stream> ws_;
  std::string output_;
};

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A plain login shell: the account's own start-up files (version managers and the like) can
    // take their time or wait on locks that a killed shell left behind.
    ::setenv("SHELL", "/bin/sh", 1);
    char pattern[] = "/tmp/kestrova-terminal-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = fs::path(pattern);
    fs::create_directories(folder_ / "sub dir");
  }
  void TearDown() override {
    backend_.reset();
    fs::remove_all(folder_);
  }

  json post(const std::string& target, const json& body, int expected = 200) {
    const auto response = backend_->post_json(target, body);
    EXPECT_EQ(response.result_int(), expected) << target << " " << response.body();
    return json::parse(response.body(), nullptr, false);
  }
  json get(const std::string& target) {
    const auto response = backend_->request("GET", target);
    EXPECT_EQ(response.result_int(), 200) << target << " " << response.body();
    return json::parse(response.body(), nullptr, false);
  }
  std::string open_session(const std::string& key) {
    return post("/api/agent/threads/" + key + "/pty-session", {{"cwd", folder_.string()}, {"title", nullptr}})
        .value("session_id", "");
  }

  std::unique_ptr<test::TestBackend> backend_ = std::make_unique<test::TestBackend>();
  fs::path folder_;
};

TEST_F(TerminalTest, CommandsFollowCdAndReportOutputAndExitCode) {
  open_session("t1");
  auto cwd = get("/api/agent/threads/t1/pty-cwd");
  EXPECT_EQ(cwd["cwd"], folder_.string());

  auto moved = post("/api/agent/threads/t1/exec", {{"command", "cd 'sub dir' && echo moved"}, {"timeout_s", 10}});
  EXPECT_EQ(moved["output"], "moved\n");
  EXPECT_EQ(moved["exit_code"], 0);
  EXPECT_EQ(moved["cwd"], (folder_ / "sub dir").string());

  // The next command, and the prompt, start where the last one ended.
  auto here = post("/api/agent/threads/t1/exec", {{"command", "pwd; echo oops >&2; exit 3"}});
  EXPECT_EQ(here["output"], (folder_ / "sub dir").string() + "\noops\n");
  EXPECT_EQ(here["exit_code"], 3);
  EXPECT_EQ(get("/api/agent/threads/t1/pty-cwd")["cwd"], (folder_ / "sub dir").string());

  // Another conversation is not moved.
  open_session("t2");
  EXPECT_EQ(get("/api/agent/threads/t2/pty-cwd")["cwd"], folder_.string());

  // A failing cd leaves the folder as it was.
  auto failed = post("/api/agent/threads/t1/exec", {{"command", "cd /does/not/exist"}});
  EXPECT_NE(failed["exit_code"], 0);
  EXPECT_EQ(failed["cwd"], (folder_ / "sub dir").string());
}

TEST_F(TerminalTest, RefusesMalformedCommands) {
  const std::pair<json, int> cases[] = {
      {json::object(), 422},
      {{{"command", "   "}}, 422},
      {{{"command", 5}}, 400},
      {{{"command", "ls"}, {"timeout_s", 0}}, 400},
      {{{"command", "ls"}, {"timeout_s", "10"}}, 400},
      {{{"command", "ls"}, {"timeout_s", 99999}}, 400},
  };
  for (const auto& [body, status] : cases) post("/api/agent/threads/t1/exec", body, status);
  post("/api/agent/threads/t1/pty-session", {{"cwd", "relative/path"}}, 400);
  post("/api/agent/threads/t1/pty-session", {{"cwd", (folder_ / "missing").string()}}, 400);
}

TEST_F(TerminalTest, TimeoutKillsTheCommandWithItsChildrenAndGrandchildren) {
  open_session("t1");
  const auto child_pid = folder_ / "child.pid";
  const auto grandchild_pid = folder_ / "grandchild.pid";
  const std::string command =
      "echo started; (sh -c 'sleep 300 & echo $! > " + grandchild_pid.string() +
      "; wait') & echo $! > " + child_pid.string() + "; sleep 300";
  const auto started = Clock::now();
  auto answer = post("/api/agent/threads/t1/exec", {{"command", command}, {"timeout_s", 1}});
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(answer["status"], "timeout");
  EXPECT_EQ(answer["output"], "started\n");
  ASSERT_TRUE(eventually([&] { return read_pid(grandchild_pid) > 0; }));
  for (const auto& file : {child_pid, grandchild_pid}) {
    const auto pid = read_pid(file);
    ASSERT_GT(pid, 0) << file;
    EXPECT_TRUE(eventually([pid] { return process_gone(pid); })) << file << " still runs";
  }
}

TEST(TerminalExec, KeepsTheStartAndEndOfHugeOutputWithAMarker) {
  terminal::ExecOptions options;
  options.cwd = "/";
  options.max_output = 4096;
  options.head_bytes = 1024;
  auto result = terminal::run_command("seq 1 100000", options);
  ASSERT_TRUE(result);
  const auto& output = result->output;
  EXPECT_TRUE(output.starts_with("1\n2\n3\n"));
  EXPECT_TRUE(output.ends_with("99999\n100000\n"));
  EXPECT_NE(output.find("bytes of output not shown"), std::string::npos);
  EXPECT_LT(output.size(), 4096u + 100u);
  EXPECT_EQ(result->exit_code, 0);
}

TEST_F(TerminalTest, SessionSurvivesDetachAndReplaysItsOutputOnAttach) {
  const auto id = open_session("t1");
  ASSERT_GE(id.size(), 32u);
  // Asking again, even twice at once, gives the same running shell, not a second one.
  std::string first, second;
  std::thread a([&] { first = open_session("t1"); });
  std::thread b([&] { second = open_session("t1"); });
  a.join();
  b.join();
  EXPECT_EQ(first, id);
  EXPECT_EQ(second, id);
  EXPECT_EQ(backend_->app().terminal->session_count(), 1u);
  {
    TerminalClient client(backend_->port());
    client.send(json{{"type", "attach"}, {"session_id", id}});
    client.send(json{{"type", "resize"}, {"session_id", id}, {"cols", 100}, {"rows", 30}});
    client.send(json{{"type", "input"}, {"session_id", id}, {"data", "stty size; echo sum-$((40+2))\r"}});
    ASSERT_TRUE(client.read_until("sum-42")) << client.output();
    EXPECT_NE(client.output().find("30 100"), std::string::npos) << client.output();
    client.send(json{{"type", "detach"}, {"session_id", id}});
    client.close();
  }
  TerminalClient again(backend_->port());
  again.send(json{{"type", "attach"}, {"session_id", id}});
  ASSERT_TRUE(again.read_until("sum-42")) << again.output();
  again.send(json{{"type", "input"}, {"session_id", id}, {"data", "echo after-$((1+1))\r"}});
  EXPECT_TRUE(again.read_until("after-2")) << again.output();
}

TEST_F(TerminalTest, MalformedFramesAreDroppedWithoutClosingTheSocket) {
  const auto id = open_session("t1");
  TerminalClient client(backend_->port());
  for (const char* junk : {"not json", "[1,2]", "{\"type\":5}", "{\"type\":\"attach\"}",
                           "{\"type\":\"input\",\"session_id\":\"unknown\",\"data\":\"x\"}",
                           "{\"type\":\"resize\",\"session_id\":\"x\",\"cols\":-1,\"rows\":1e9}",
                           "{\"type\":\"output\",\"data\":1}"}) {
    client.send(std::string(junk));
  }
  // Input for a session this socket has not attached is ignored, even with a real id.
  client.send(json{{"type", "input"}, {"session_id", id}, {"data", "echo sneaky\r"}});
  client.send(json{{"type", "attach"}, {"session_id", "no-such-session"}});
  ASSERT_TRUE(client.read_until("session has ended")) << client.output();
  client.send(json{{"type", "attach"}, {"session_id", id}});
  client.send(json{{"type", "resize"}, {"session_id", id}, {"cols", 5000}, {"rows", 10}});
  client.send(json{{"type", "input"}, {"session_id", id}, {"data", "echo still-$((2*3))\r"}});
  ASSERT_TRUE(client.read_until("still-6")) << client.output();
  EXPECT_EQ(client.output().find("sneaky"), std::string::npos);
}

TEST_F(TerminalTest, ForeignOriginsCannotOpenOrDriveATerminal) {
  const auto port = backend_->port();
  const auto upgrade = test::send_raw(
      port, test::upgrade_request("/ws/terminal", "Origin: http://evil.example\r\n"));
  EXPECT_EQ(upgrade.result_int(), 403);
  const auto null_origin = test::send_raw(port, test::upgrade_request("/ws/terminal", "Origin: null\r\n"));
  EXPECT_EQ(null_origin.result_int(), 403);
  const std::string body = R"({"command":"id"})";
  const auto exec = test::send_raw(
      port, "POST /api/agent/threads/t1/exec HTTP/1.1\r\nHost: HOST\r\nOrigin: http://evil.example\r\n"
            "Content-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(exec.result_int(), 403);
  const auto rebinding = test::send_bytes(
      port, "GET /api/agent/threads/t1/pty-cwd HTTP/1.1\r\nHost: attacker.example:" +
                std::to_string(port) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(rebinding.result_int(), 403);
}

TEST_F(TerminalTest, DeletingTheProjectEndsItsTerminals) {
  auto created = post("/api/orchestrator/projects",
                      {{"name", "Term Proj"}, {"path", (folder_ / "proj").string()}}, 201);
  const std::string slug = created.value("slug", "");
  ASSERT_FALSE(slug.empty()) << created.dump();
  const auto id = open_session(slug);
  const auto session = backend_->app().terminal->find(id);
  ASSERT_TRUE(session);
  const auto shell = session->shell_pid();
  const auto deleted = backend_->request("DELETE", "/api/orchestrator/projects/" + slug);
  EXPECT_EQ(deleted.result_int(), 200) << deleted.body();
  EXPECT_FALSE(backend_->app().terminal->find(id));
  EXPECT_TRUE(eventually([shell] { return process_gone(shell); }));
}

TEST_F(TerminalTest, GitStateOfARealRepository) {
  const auto git = [&](const std::string& args) {
    return post("/api/agent/threads/t1/exec", {{"command", "git " + args}})["exit_code"];
  };
  open_session("t1");
  EXPECT_EQ(get("/api/agent/threads/t1/git-context")["branch"], "");
  EXPECT_EQ(git("init -q -b main"), 0);
  git("-c user.email=t@e -c user.name=T commit -q --allow-empty -m first");
  git("branch topic");
  std::ofstream(folder_ / "new.txt") << "x";
  const auto context = get("/api/agent/threads/t1/git-context");
  EXPECT_EQ(context["branch"], "main");
  EXPECT_EQ(context["untracked"], 1);
  EXPECT_EQ(context["staged"], 0);
  EXPECT_EQ(get("/api/agent/threads/t1/git-branches")["branches"], json::array({"main", "topic"}));

  const auto matches = get("/api/agent/threads/t1/pty-complete?partial=ch&line=git%20ch")["matches"];
  EXPECT_NE(std::find(matches.begin(), matches.end(), "checkout"), matches.end()) << matches;
  EXPECT_EQ(get("/api/agent/threads/t1/pty-complete?partial=ne&line=cat%20ne")["matches"],
            json::array({"new.txt"}));
  EXPECT_EQ(get("/api/agent/threads/t1/pty-complete?partial=su&line=cd%20su")["matches"],
            json::array({"sub dir/"}));
  EXPECT_EQ(get("/api/agent/threads/t1/pty-complete?partial=to&line=git%20checkout%20to")["matches"],
            json::array({"topic"}));
}

TEST_F(TerminalTest, LiveCommandOpensItsOwnTerminal) {
  ::setenv("KESTROVA_TERMINAL_TEST_SETTING", "leaked", 1);
  open_session("t1");
  // sh reads no startup files: the machine's own shell setup stays out of the test.
  auto answer = post("/api/agent/threads/t1/exec", {{"command", "sh"}});
  EXPECT_EQ(answer["status"], "live");
  const std::string id = answer.value("pty_session_id", "");
  ASSERT_FALSE(id.empty());
  TerminalClient client(backend_->port());
  client.send(json{{"type", "attach"}, {"session_id", id}});
  client.send(json{{"type", "input"}, {"session_id", id}, {"data", "echo nested-$((3*3)) $KESTROVA_TERMINAL_TEST_SETTING.\r"}});
  ASSERT_TRUE(client.read_until("nested-9")) << client.output();
  // None of our own settings reach the user's shell.
  EXPECT_NE(client.output().find("nested-9 ."), std::string::npos) << client.output();
}

TEST_F(TerminalTest, AProgramsTerminalEndsWithItAndItsViewerIsTold) {
  open_session("t1");
  auto answer = post("/api/agent/threads/t1/exec", {{"command", "sh"}});
  const std::string id = answer.value("pty_session_id", "");
  ASSERT_FALSE(id.empty()) << answer.dump();
  const auto shell = backend_->app().terminal->find(id)->shell_pid();
  TerminalClient client(backend_->port());
  client.send(json{{"type", "attach"}, {"session_id", id}});
  client.send(json{{"type", "input"}, {"session_id", id}, {"data", "exit 7\r"}});
  ASSERT_TRUE(client.read_until("[exit frame]")) << client.output();
  EXPECT_EQ(client.exit_code(), 7);
  EXPECT_TRUE(eventually([&] { return !backend_->app().terminal->find(id); }));
  EXPECT_TRUE(process_gone(shell));
  TerminalClient later(backend_->port());
  later.send(json{{"type", "attach"}, {"session_id", id}});
  EXPECT_TRUE(later.read_until("session has ended")) << later.output();
}

TEST_F(TerminalTest, ASessionClosesByRouteOrByFrame) {
  const auto id = open_session("t1");
  const auto shell = backend_->app().terminal->find(id)->shell_pid();
  // Only under its own conversation, and only once.
  EXPECT_EQ(backend_->request("DELETE", "/api/agent/threads/t2/pty-session/" + id).result_int(), 404);
  EXPECT_EQ(backend_->request("DELETE", "/api/agent/threads/t1/pty-session/" + id).result_int(), 200);
  EXPECT_EQ(backend_->request("DELETE", "/api/agent/threads/t1/pty-session/" + id).result_int(), 404);
  EXPECT_FALSE(backend_->app().terminal->find(id));
  EXPECT_TRUE(eventually([shell] { return process_gone(shell); }));

  // Asking again opens a new shell.
  const auto second = open_session("t1");
  ASSERT_NE(second, id);
  const auto second_shell = backend_->app().terminal->find(second)->shell_pid();
  TerminalClient client(backend_->port());
  client.send(json{{"type", "attach"}, {"session_id", second}});
  client.send(json{{"type", "close"}, {"session_id", second}});
  EXPECT_TRUE(eventually([&] { return !backend_->app().terminal->find(second); }));
  EXPECT_TRUE(eventually([second_shell] { return process_gone(second_shell); }));
}

TEST_F(TerminalTest, OpeningMoreTerminalsThanTheLimitClosesTheLeastRecentlyUsedIdleOne) {
  std::vector<std::string> ids;
  for (int i = 0; i < 33; ++i) {
    if (i == 32) {
      // A shell still reading its start-up files runs programs: it is not idle before that.
      ASSERT_TRUE(eventually([&] { return backend_->app().terminal->find(ids.front())->idle(); }));
    }
    ids.push_back(open_session("c" + std::to_string(i)));
    ASSERT_FALSE(ids.back().empty()) << i;
  }
  EXPECT_EQ(backend_->app().terminal->session_count(), 32u);
  EXPECT_FALSE(backend_->app().terminal->find(ids.front()));
  EXPECT_TRUE(backend_->app().terminal->find(ids.back()));
}

namespace sessions {

struct QuietViewer final : kestrova::terminal::Viewer {
  bool deliver(const std::string&) override { return true; }
  std::size_t backlog() const override { return 0; }
  void ended(int) override {}
};

// Keeps what the session printed, to tell when its shell waits at the prompt.
struct RecordingViewer final : kestrova::terminal::Viewer {
  bool deliver(const std::string& text) override {
    std::lock_guard lock(mutex);
    seen += text;
    return true;
  }
  std::size_t backlog() const override { return 0; }
  void ended(int) override {}
  bool at_prompt() {
    std::lock_guard lock(mutex);
    return seen.ends_with("$ ") || seen.ends_with("# ");
  }
  std::mutex mutex;
  std::string seen;
};

}  // namespace sessions

TEST(TerminalSessions, RoomIsMadeFromIdleSessionsLeastRecentlyUsedFirstElseTheRefusalNamesThem) {
  ::setenv("SHELL", "/bin/sh", 1);
  const auto folder = fs::temp_directory_path();
  const kestrova::terminal::ConversationPlace place{"", folder};
  kestrova::terminal::TerminalService service(2);
  auto a = service.open_conversation_session("a", place, folder);
  auto b = service.open_conversation_session("b", place, folder);
  ASSERT_TRUE(a && b);
  // Shells that have read their start-up files (which may run programs) and wait at the
  // prompt; b is looked at first, so it is the least recently used.
  for (auto* id : {&b, &a}) {
    const auto session = service.find(id->value());
    const auto watcher = std::make_shared<sessions::RecordingViewer>();
    session->attach(watcher);
    ASSERT_TRUE(eventually([&] { return watcher->at_prompt(); })) << watcher->seen;
    session->detach(watcher.get());
    ASSERT_TRUE(eventually([&] { return session->idle(); }));
  }
  const auto viewer = std::make_shared<sessions::QuietViewer>();
  auto c = service.open_conversation_session("c", place, folder);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_TRUE(service.find(*a));
  EXPECT_FALSE(service.find(*b));

  // A shown session and a running program are not idle: nothing may go.
  service.find(*c)->attach(viewer);
  ASSERT_TRUE(service.close_session(*a));
  auto busy = service.open_command_session("shop", place, folder, "sleep 1000");
  ASSERT_TRUE(busy) << busy.error().message;
  auto refused = service.open_conversation_session("d", place, folder);
  ASSERT_FALSE(refused);
  const auto& text = refused.error().message;
  EXPECT_NE(text.find("All 2 terminals are in use"), std::string::npos) << text;
  EXPECT_NE(text.find("sleep"), std::string::npos) << text;
  EXPECT_NE(text.find("in shop (running in the background)"), std::string::npos) << text;
  EXPECT_NE(text.find("in c (shown)"), std::string::npos) << text;
  service.find(*c)->detach(viewer.get());
}

TEST(TerminalFrames, OutputFramesAreValidJsonEvenForBrokenBytes) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"ok \xFF\x1b[31mred", "ok " + fffd + "\x1b[31mred"},
      {"quote \" slash \\ tab\t cr\r nl\n bell\a del\x7f", "quote \" slash \\ tab\t cr\r nl\n bell\a del\x7f"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"cut at the end \xE2\x82", "cut at the end " + fffd},
      {"cut then text \xE2\x82" "A", "cut then text " + fffd + "A"},
      {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
      {"overlong \xC0\xAF", "overlong " + fffd + fffd},
      {"beyond U+10FFFF \xF4\x90\x80\x80", "beyond U+10FFFF " + fffd + fffd + fffd + fffd},
      {std::string("nul \0 inside", 12), std::string("nul \0 inside", 12)},
  };
  for (const auto& c : cases) {
    const auto frame = json::parse(api::terminal::output_frame(c.bytes), nullptr, false);
    ASSERT_TRUE(frame.is_object()) << c.bytes;
    EXPECT_EQ(frame["type"], "output");
    EXPECT_EQ(frame["data"], c.shown) << c.bytes;
  }
}

}  // namespace
}  // namespace kestrova
