/*
 * Runs one /ws/terminal connection. on_message parses each text frame within a small JSON budget
 * and dispatches on its type. A map ties each session id to the weakly held PtySession and to the
 * ChannelViewer that relays that session's output back over this channel. attach registers a
 * viewer with the session, detach and on_close unregister it, and input and resize frames reach
 * only sessions this socket has attached. on_open must come first: channel_ stays null until then,
 * and frames arriving earlier are ignored.
 */
#include "api/terminal/terminal_socket.hpp"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "util/json.hpp"
#include "util/text.hpp"

namespace kestrova::api::terminal {
namespace {

using nlohmann::json;

// A terminal window is never wider or taller than this; larger numbers are taken as mistakes.
constexpr std::int64_t kMaxCells = 1000;

class ChannelViewer final : public kestrova::terminal::Viewer {
 public:
  ChannelViewer(std::shared_ptr<WebSocketChannel> channel, std::string session_id)
      : channel_(std::move(channel)), session_id_(std::move(session_id)) {}
  // deliver returns whatever the channel's send reports, and backlog exposes the channel's queued
  // bytes.
  bool deliver(const std::string& text) override { return channel_->send(output_frame(text), false); }
  std::size_t backlog() const override { return channel_->queued_bytes(); }
  void ended(int exit_code) override {
    channel_->send(json{{"type", "exit"}, {"session_id", session_id_}, {"exit_code", exit_code}}.dump(),
                   false);
  }

 private:
  std::shared_ptr<WebSocketChannel> channel_;
  const std::string session_id_;
};

// A field counts only when it is a string; a missing or non-string field gives nullptr, which
// makes the caller drop the frame.
const std::string* string_field(const json& frame, const char* name) {
  const auto it = frame.find(name);
  return it != frame.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Accepts only integers from 1 to 1000, so 0, 1001 or 80.5 give nullopt, and every accepted value
// fits in an unsigned short.
std::optional<unsigned short> cells(const json& frame, const char* name) {
  const auto it = frame.find(name);
  if (it == frame.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < 1 || value > kMaxCells) return std::nullopt;
  return static_cast<unsigned short>(value);
}

}  // namespace

std::string output_frame(const std::string& text) {
  // Written by hand: this is the hot path of a flooding terminal, and mostly plain text.
  std::string frame = R"({"type":"output","data":)";
  text::append_json_string(frame, text);
  frame.push_back('}');
  return frame;
}

void TerminalSocket::on_message(std::string message, bool binary) {
  if (binary || !channel_) return;
  // A frame is a handful of fields; the size is bounded by the socket's message limit already.
  static constexpr JsonBudget kFrameBudget{std::numeric_limits<std::size_t>::max(), 4, 64};
  const auto parsed = parse_within_budget(message, kFrameBudget);
  // Malformed frames, non-object frames and frames without string type and session_id fields all
  // return without any reply.
  if (!parsed || !parsed->is_object()) return;
  const auto& frame = *parsed;
  const auto* type = string_field(frame, "type");
  const auto* session_id = string_field(frame, "session_id");
  if (!type || !session_id) return;
  if (*type == "attach") return attach(*session_id);
  if (*type == "detach") return detach(*session_id);
  if (*type == "close") {
    // Whoever holds the id may end the session, as they may type "exit" into it.
    detach(*session_id);
    // The close does not require the id to be attached on this socket; detach beforehand only
    // drops this socket's own viewer, if it has one.
    service_->close_session(*session_id);
    return;
  }
  // Input and resize frames need the session attached here and still alive; the lock fails once
  // nothing owns the session any more.
  const auto session = attached(*session_id);
  if (!session) return;
  if (*type == "input") {
    const auto* data = string_field(frame, "data");
    if (!data) return;
    // write_input returns the number of bytes it could not pass on. For example, 512 dropped bytes
    // show up in the terminal as a notice line, not as a separate frame type.
    if (const auto dropped = session->write_input(*data); dropped > 0) {
      channel_->send(output_frame("\r\n[" + std::to_string(dropped) +
                                  " bytes of input were not sent: the program is not reading]\r\n"),
                     false);
    }
  } else if (*type == "resize") {
    const auto cols = cells(frame, "cols");
    const auto rows = cells(frame, "rows");
    // Both dimensions must be valid; a resize with one bad value is dropped whole.
    if (cols && rows) session->resize(*cols, *rows);
  }
}

void TerminalSocket::attach(const std::string& session_id) {
  // Attaching an id that is already attached does nothing, so one socket never registers two
  // viewers for the same session.
  if (attachments_.contains(session_id)) return;
  const auto session = service_->find(session_id);
  if (!session) {
    // Said in the terminal itself: the view shows output and nothing else.
    channel_->send(output_frame("\r\n[This terminal session has ended.]\r\n"), false);
    return;
  }
  auto viewer = std::make_shared<ChannelViewer>(channel_, session_id);
  // The session is held weakly and the viewer strongly, so this socket keeps its viewer alive
  // without keeping the session alive.
  attachments_[session_id] = Attachment{session, viewer};
  session->attach(viewer);
}

void TerminalSocket::detach(const std::string& session_id) {
  const auto it = attachments_.find(session_id);
  if (it == attachments_.end()) return;
  // When the session is already gone there is nothing to detach from, but the entry is still
  // erased.
  if (const auto session = it->second.session.lock()) session->detach(it->second.viewer.get());
  attachments_.erase(it);
}

std::shared_ptr<kestrova::terminal::PtySession> TerminalSocket::attached(
    const std::string& session_id) const {
  const auto it = attachments_.find(session_id);
  return it == attachments_.end() ? nullptr : it->second.session.lock();
}

// Detaches every viewer from the sessions still alive, then drops the channel, so any message
// arriving after the close is ignored.
void TerminalSocket::on_close() {
  for (auto& [id, attachment] : attachments_) {
    if (const auto session = attachment.session.lock()) session->detach(attachment.viewer.get());
  }
  attachments_.clear();
  channel_.reset();
}

}  // namespace kestrova::api::terminal
