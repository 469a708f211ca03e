#pragma once

// Helpers shared by the agent tests: a project to work in, event streams read as the app reads
// them, and a client that can leave a stream half-way.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_backend.hpp"
#include "test_files.hpp"

namespace kestrova::agent_test {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_text;
using test::TestBackend;

struct Frame {
  std::string event;
  json data;
  std::uint64_t id = 0;  // 0: the frame has none
};

// Frames of an event-stream body. Every frame must be exactly "event: NAME\ndata: JSON\n\n"
// with the JSON on one line, optionally after an "id: N\n" line; anything else fails the test.
inline std::vector<Frame> parse_frames(const std::string& body) {
  std::vector<Frame> frames;
  std::size_t at = 0;
  while (at < body.size()) {
    const auto end = body.find("\n\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated frame: " << body.substr(at);
      break;
    }
    auto frame = body.substr(at, end - at);
    at = end + 2;
    std::uint64_t id = 0;
    if (frame.rfind("id: ", 0) == 0) {
      const auto line_end = frame.find('\n');
      id = std::stoull(frame.substr(4, line_end - 4));
      frame.erase(0, line_end + 1);
    }
    const auto newline = frame.find('\n');
    const bool framed = frame.rfind("event: ", 0) == 0 && newline != std::string::npos &&
                        frame.compare(newline + 1, 6, "data: ") == 0 &&
                        frame.find('\n', newline + 1) == std::string::npos;
    if (!framed) {
      ADD_FAILURE() << "malformed frame: " << frame;
      continue;
    }
    auto data = json::parse(frame.substr(newline + 7), nullptr, false);
    EXPECT_FALSE(data.is_discarded()) << frame;
    frames.push_back({frame.substr(7, newline - 7), data, id});
  }
  return frames;
}

inline std::vector<Frame> of(const std::vector<Frame>& frames, const std::string& event) {
  std::vector<Frame> found;
  for (const auto& frame : frames) {
    if (frame.event == event) found.push_back(frame);
  }
  return found;
}

// The streamed text, tokens put back together.
inline std::string text_of(const std::vector<Frame>& frames) {
  std::string text;
  for (const auto& frame : of(frames, "token")) text += frame.data["text"].get<std::string>();
  return text;
}

// A backend with tokens streamed without delay, and a project folder registered in it.
class AgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("KESTROVA_SCRIPTED_TOKEN_DELAY_MS", "0", 1); }

  void SetUp() override {
    backend_ = std::make_unique<TestBackend>(data_.path());
    project_dir_ = work_.path() / "demo";
    auto created = backend_->post_json("/api/orchestrator/projects",
                                       {{"name", "Demo"}, {"path", project_dir_.string()}});
    ASSERT_EQ(created.result_int(), 201) << created.body();
    slug_ = test::json_body(created)["slug"];
    // Decisions need a signed-in user: the team's founder, who may decide everything.
    if (sign_in_first_) test::sign_in_user(*backend_, "owner@example.com", "Owner");
  }

  void restart() {
    backend_.reset();
    backend_ = std::make_unique<TestBackend>(data_.path());
  }

  TestBackend& backend() { return *backend_; }

  test::ClientResponse chat(const std::string& text, const std::string& thread = "t1",
                            const json& project = nullptr, const std::string& language = "en") {
    return backend_->post_json("/api/agent/chat",
                               {{"thread_id", thread},
                                {"text", text},
                                {"project_id", project.is_null() ? json(slug_) : project},
                                {"language", language}});
  }

  // A resume of what the thread waits on now: the value names the open interrupt (and its
  // approval request) as a client's card does, unless it names one itself.
  test::ClientResponse resume(const json& value, const std::string& thread = "t1",
                              const std::string& language = "en") {
    return backend_->post_json("/api/agent/resume", {{"thread_id", thread},
                                                     {"resume_value", naming_open(value, thread)},
                                                     {"project_id", slug_},
                                                     {"language", language}});
  }

  json naming_open(json value, const std::string& thread) {
    if (!value.is_object() || value.contains("interrupt_id")) return value;
    const auto open = history(thread)["interrupts"];
    if (!open.is_array() || open.empty()) return value;
    value["interrupt_id"] = open.back()["interrupt_id"];
    if (open.back().contains("approval_id")) value["approval_id"] = open.back()["approval_id"];
    return value;
  }

  // A chat whose stream must succeed; its frames.
  std::vector<Frame> chat_frames(const std::string& text, const std::string& thread = "t1") {
    const auto answer = chat(text, thread);
    EXPECT_EQ(answer.result_int(), 200) << answer.body();
    return parse_frames(answer.body());
  }

  std::vector<Frame> resume_frames(const json& value, const std::string& thread = "t1") {
    const auto answer = resume(value, thread);
    EXPECT_EQ(answer.result_int(), 200) << answer.body();
    return parse_frames(answer.body());
  }

  json get_json(const std::string& target) {
    const auto answer = backend_->request("GET", target);
    EXPECT_EQ(answer.result_int(), 200) << answer.body();
    return test::json_body(answer);
  }

  json history(const std::string& thread = "t1") {
    return get_json("/api/agent/history?thread_id=" + thread + "&project_id=" + slug_);
  }

  bool sign_in_first_ = true;
  test::TempDir data_;
  test::TempDir work_;
  std::unique_ptr<TestBackend> backend_;
  fs::path project_dir_;
  std::string slug_;
};

// A request whose answer is read bit by bit, and that can hang up before the end.
class OpenStream {
 public:
  // A POST of `body`, or a GET when `body` is null.
  OpenStream(std::uint16_t port, const std::string& target, const json& body) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot connect";
      return;
    }
    const auto host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const auto text = body.dump();
    const auto request =
        body.is_null()
            ? "GET " + target + " HTTP/1.1\r\n" + host + "\r\n"
            : "POST " + target + " HTTP/1.1\r\n" + host +
                  "Content-Type: application/json\r\nContent-Length: " +
                  std::to_string(text.size()) + "\r\n\r\n" + text;
    EXPECT_EQ(::send(fd_, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  ~OpenStream() { close(); }

  // Reads until `needle` has been seen `count` times, or 10 seconds pass.
  bool wait_for(const std::string& needle, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::size_t seen = 0;
      for (auto at = received_.find(needle); at != std::string::npos;
           at = received_.find(needle, at + 1)) {
        ++seen;
      }
      if (seen >= count) return true;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const auto n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
  }

  // Reads until the server ends the answer, or 10 seconds pass; true when it ended.
  bool read_to_end() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const auto n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return n == 0;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
  }

  // What arrived so far, as raw bytes (header and chunked body).
  const std::string& received() const { return received_; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string received_;
};

// Polls `done` for up to 10 seconds.
template <class Check>
bool eventually(Check done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

}  // namespace kestrova::agent_test
