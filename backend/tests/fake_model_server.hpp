#pragma once

// A model API on 127.0.0.1 for tests: it reads each request whole and answers with the next
// scripted reply, written in the pieces and at the pace the script says, so that a test can
// show the client a refusal, a stream cut mid-event or a server that goes quiet.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrova::test {

struct ScriptedReply {
  int status = 200;
  std::vector<std::string> headers;  // extra "Name: value" lines
  std::vector<std::string> pieces;   // the body, written piece by piece
  std::chrono::milliseconds gap{0};  // between pieces
  bool hang = false;                 // after the pieces, keep the connection open and quiet
};

struct ReceivedRequest {
  std::string head;  // request line and headers
  std::string body;
};

class FakeModelServer {
 public:
  FakeModelServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeModelServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }

  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void add(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }

  std::vector<ReceivedRequest> requests() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  static bool wait_readable(int fd, const std::atomic<bool>& stopping) {
    while (!stopping) {
      pollfd ready{fd, POLLIN, 0};
      const int n = ::poll(&ready, 1, 20);
      if (n > 0) return true;
      if (n < 0) return false;
    }
    return false;
  }

  void serve() {
    while (wait_readable(listener_, stopping_)) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      handle(fd);
      ::close(fd);
    }
  }

  void handle(int fd) {
    std::string data;
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    while (!stopping_) {
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos) length = content_length(data.substr(0, head_end));
      }
      if (head_end != std::string::npos && data.size() >= head_end + 4 + length) break;
      if (!wait_readable(fd, stopping_)) return;
      char buffer[16384];
      const auto n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    ScriptedReply reply;
    {
      std::lock_guard lock(mutex_);
      received_.push_back({data.substr(0, head_end), data.substr(head_end + 4, length)});
      if (replies_.empty()) {
        reply.status = 500;
        reply.pieces = {R"({"error":{"message":"no reply scripted"}})"};
      } else {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
    head += reply.status == 200 ? "Content-Type: text/event-stream\r\n"
                                : "Content-Type: application/json\r\n";
    for (const auto& header : reply.headers) head += header + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!send_all(fd, head)) return;
    for (const auto& piece : reply.pieces) {
      if (!pause(reply.gap) || !send_all(fd, piece)) return;
    }
    if (reply.hang) {
      while (!stopping_) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 20) > 0) {
          char buffer[256];
          if (::read(fd, buffer, sizeof buffer) <= 0) return;  // the client let go
        }
      }
    }
  }

  bool pause(std::chrono::milliseconds gap) {
    const auto end = std::chrono::steady_clock::now() + gap;
    while (std::chrono::steady_clock::now() < end) {
      if (stopping_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !stopping_;
  }

  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  static std::size_t content_length(const std::string& head) {
    std::string lower = head;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::stoul(lower.substr(at + 17));
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::deque<ScriptedReply> replies_;
  std::vector<ReceivedRequest> received_;
  std::thread thread_;
};

// Event-stream bodies as the two APIs write them.
namespace wire {

inline std::string anthropic_event(const std::string& type, const std::string& data) {
  return "event: " + type + "\ndata: " + data + "\n\n";
}

inline std::string openai_chunk(const std::string& data) { return "data: " + data + "\n\n"; }

}  // namespace wire

}  // namespace kestrova::test
