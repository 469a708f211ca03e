#pragma once

#include <map>
#include <memory>
#include <string>

#include "http/websocket.hpp"
#include "terminal/terminal_service.hpp"

namespace kestrova::api::terminal {

// One /ws/terminal connection. Frames are JSON objects: "attach", "input", "resize", "detach" and
// "close" (end the session) in; "output", and "exit" when a session's program has ended, out. A frame that is not understood is dropped; the connection stays.
class TerminalSocket final : public WebSocketHandler {
 public:
  explicit TerminalSocket(std::shared_ptr<kestrova::terminal::TerminalService> service)
      : service_(std::move(service)) {}

  void on_open(std::shared_ptr<WebSocketChannel> channel) override { channel_ = std::move(channel); }
  void on_message(std::string message, bool binary) override;
  void on_close() override;

 private:
  struct Attachment {
    std::weak_ptr<kestrova::terminal::PtySession> session;
    std::shared_ptr<kestrova::terminal::Viewer> viewer;
  };

  void attach(const std::string& session_id);
  void detach(const std::string& session_id);
  std::shared_ptr<kestrova::terminal::PtySession> attached(const std::string& session_id) const;

  std::shared_ptr<kestrova::terminal::TerminalService> service_;
  std::shared_ptr<WebSocketChannel> channel_;
  std::map<std::string, Attachment> attachments_;
};

// The "output" frame that carries `text`; bytes that are not UTF-8 become U+FFFD.
std::string output_frame(const std::string& text);

}  // namespace kestrova::api::terminal
