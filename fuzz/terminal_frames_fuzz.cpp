// WebSocket terminal frames: each line of the input is one text message to a /ws/terminal
// connection. "$SESSION" stands for the id of a live session (a pseudo-terminal running cat,
// never a shell: fuzzed input is typed into it). Every frame sent back must be an output frame
// in valid JSON, whatever bytes the program printed.
#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/terminal/terminal_socket.hpp"
#include "fuzz_check.hpp"
#include "terminal/terminal_service.hpp"

namespace {

using nlohmann::json;

void check_frame(const std::string& message) {
  const auto frame = json::parse(message, nullptr, false);
  FUZZ_CHECK(frame.is_object() && frame.value("type", "") == "output" && frame["data"].is_string(),
             "a frame that is not an output frame");
}

class RecordingChannel final : public kestrova::WebSocketChannel {
 public:
  bool send(std::string message, bool binary) override {
    FUZZ_CHECK(!binary, "a binary terminal frame");
    check_frame(message);
    ++sent;
    return open;
  }
  std::size_t queued_bytes() const override { return 0; }
  void close() override { open = false; }
  bool is_open() const override { return open; }

  std::atomic<bool> open{true};
  std::atomic<std::size_t> sent{0};
};

struct Terminal {
  std::shared_ptr<kestrova::terminal::TerminalService> service =
      std::make_shared<kestrova::terminal::TerminalService>();
  std::string session_id;
  std::size_t opened = 0;

  // A live session to aim at; a fuzzed Ctrl-C or Ctrl-D ends cat, so a new one starts then.
  const std::string& live_session() {
    auto session = session_id.empty() ? nullptr : service->find(session_id);
    if (!session || !session->running()) {
      const auto key = "fuzz-" + std::to_string(++opened);
      auto id = service->open_conversation_session(key, {"", "/tmp"}, "/tmp");
      FUZZ_CHECK(bool(id), "cannot open a terminal session");
      session_id = *id;
    }
    return session_id;
  }
};

Terminal& terminal() {
  static Terminal* instance = [] {
    // The "login shell" of every session in this process: typed input reaches cat alone.
    ::setenv("SHELL", "/bin/cat", 1);
    return new Terminal();
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Whatever the program prints, its output frame is JSON, and UTF-8 text arrives unchanged.
  const std::string printed(input);
  const auto frame = kestrova::api::terminal::output_frame(printed);
  check_frame(frame);
  bool utf8 = true;
  try {
    (void)json(printed).dump();
  } catch (const json::exception&) {
    utf8 = false;
  }
  if (utf8) FUZZ_CHECK(json::parse(frame)["data"] == printed, "terminal text changed on the way");

  auto& term = terminal();
  const auto channel = std::make_shared<RecordingChannel>();
  kestrova::api::terminal::TerminalSocket socket(term.service);
  socket.on_open(channel);
  std::string_view rest = input;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string message(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    for (auto at = message.find("$SESSION"); at != std::string::npos;
         at = message.find("$SESSION")) {
      message.replace(at, 8, term.live_session());
    }
    socket.on_message(std::move(message), false);
  }
  socket.on_close();
  return 0;
}
