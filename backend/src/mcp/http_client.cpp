/*
 * Speaks to an MCP server over HTTP with libcurl. request and notify build a JSON-RPC message and
 * send it through post, one at a time under a mutex, and post turns the reply into a status plus
 * the message that answers the request id. The callbacks of one POST share a Transfer: on_header
 * keeps the content type and session id, on_body collects the capped body and ends an event stream
 * early once the answer is in it, and on_progress aborts when the connection is interrupted or the
 * wait is stopped. The session id learned from one answer goes with every later POST and is ended
 * with a DELETE in the destructor.
 */
#include "mcp/http_client.hpp"

#include <curl/curl.h>

#include <optional>

#include "util/json.hpp"
#include "util/text.hpp"

namespace kestrova::mcp {
namespace {

using nlohmann::json;

// A body over 16 MiB makes on_body refuse the data; curl reports that as a write error, which post
// shows as too large.
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
const JsonBudget kMessageBudget{kMaxBody, kMaxJsonDepth, 1'000'000};

bool curl_ready() {
  // The function-local static runs curl_global_init once, on first use and thread-safe; a failed
  // init stays failed for the life of the process.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// Splits events at blank lines (LF or CRLF), as the event-stream format has them; an event not
// yet ended by one is left for later.
template <class OnEvent>
void each_event(std::string_view stream, OnEvent on_event) {
  // event and data hold the event being built; has_data tells an event with an empty data line
  // apart from one with no data line at all, and only the latter is skipped.
  std::string event;
  std::string data;
  bool has_data = false;
  std::size_t at = 0;
  while (at < stream.size()) {
    const auto end = stream.find('\n', at);
    // A line whose newline has not arrived yet is not read; on_body rescans the whole body as it
    // grows, so that line is read on a later call.
    if (end == std::string_view::npos) break;
    auto line = stream.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (has_data) on_event(event, data);
      event.clear();
      data.clear();
      has_data = false;
    } else if (line.starts_with("data:")) {
      auto value = line.substr(5);
      // Only one space after the colon is dropped, and several data lines are joined with
      // newlines, so "data: a" then "data: b" give "a\nb".
      if (value.starts_with(' ')) value.remove_prefix(1);
      if (has_data) data += '\n';
      data += value;
      has_data = true;
    } else if (line.starts_with("event:")) {
      // Other fields such as id: and retry:, and comment lines starting with ':', match no branch
      // and are ignored.
      event = std::string(text::trim(line.substr(6)));
    }
  }
}

// The state one POST's callbacks share: on_progress reads wait and interrupted, on_header fills
// content_type and session, on_body fills body. id is the request id to look for (-1 for a
// notification), and found marks that on_body stopped the transfer because the answer had arrived.
struct Transfer {
  const Wait* wait = nullptr;
  const std::atomic<bool>* interrupted = nullptr;
  std::string content_type;
  std::string session;
  std::string body;
  long long id = -1;
  bool found = false;
};

bool header_named(std::string_view line, std::string_view name) {
  // The name is compared ignoring case and must be followed directly by a colon, so
  // "content-type-x:" and "content-type :" do not match.
  return line.size() > name.size() && line[name.size()] == ':' &&
         text::to_lower_ascii(line.substr(0, name.size())) == name;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // value(n) takes the text after the colon at index n, trimmed; 12 and 14 are the lengths of
  // "content-type" and "mcp-session-id".
  const auto value = [&](std::size_t name) { return std::string(text::trim(line.substr(name + 1))); };
  if (header_named(line, "content-type")) transfer.content_type = text::to_lower_ascii(value(12));
  if (header_named(line, "mcp-session-id")) transfer.session = value(14);
  // Returning the full size tells curl every byte was taken; any other value would abort the
  // transfer.
  return size * count;
}

bool answers(const json& message, long long id) {
  // An answer has no method and the same id, so a request from the server that happens to use the
  // same id is not taken for the answer.
  return !message.contains("method") && message.value("id", json()) == json(id);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.body.append(data, size * count);
  // Returning 0 aborts the transfer with CURLE_WRITE_ERROR, which post reports as too large.
  if (transfer.body.size() > kMaxBody) return 0;
  // An event stream may stay open after the answer: it is taken as soon as it is whole.
  if (transfer.id >= 0 && transfer.content_type.starts_with("text/event-stream")) {
    for (const auto& message : sse_messages(transfer.body)) {
      if (answers(message, transfer.id)) {
        transfer.found = true;
        // This return also aborts the transfer, but found tells post to treat the result as a
        // success.
        return 0;
      }
    }
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(user);
  // A non-zero return aborts the transfer; post then tells closed from stopped by checking the
  // same two flags.
  return transfer.interrupted->load() || transfer.wait->stopped() ? 1 : 0;
}

}  // namespace

std::vector<json> sse_messages(std::string_view stream) {
  std::vector<json> messages;
  each_event(stream, [&](const std::string& event, const std::string& data) {
    // Events with any other name are skipped, as is data that does not parse within the budget or
    // is not an object.
    if (!event.empty() && event != "message") return;
    if (auto message = parse_within_budget(data, kMessageBudget); message && message->is_object()) {
      messages.push_back(std::move(*message));
    }
  });
  return messages;
}

struct HttpConnection::Answer {
  long status = 0;
  std::optional<json> reply;
};

Result<HttpConnection::Answer> HttpConnection::post(const json& message, const Wait& wait,
                                                   long long id) {
  if (!curl_ready()) return Error{"the HTTP client cannot start"};
  if (interrupted_) return Error{"the connection was closed"};
  // The time left until the shared deadline becomes curl's limit for the whole transfer; for
  // example, 1500 ms left gives a 1500 ms timeout.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(wait.deadline - Clock::now()).count();
  if (left <= 0) return Error{"no answer within the time limit"};
  CURL* easy = curl_easy_init();
  if (!easy) return Error{"the HTTP client cannot start"};
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept: application/json, text/event-stream");
  // The version header is sent only once an initialize request has succeeded, so the initialize
  // request itself goes without it.
  if (initialized_) {
    headers = curl_slist_append(headers, (std::string("MCP-Protocol-Version: ") + kProtocolVersion).c_str());
  }
  if (!session_.empty()) headers = curl_slist_append(headers, ("Mcp-Session-Id: " + session_).c_str());
  const auto body = dump_json(message);
  Transfer transfer;
  transfer.wait = &wait;
  transfer.interrupted = &interrupted_;
  transfer.id = id;
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Stops curl from using signals for its timeouts, since post can run on several threads at once.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  // curl calls on_progress only while NOPROGRESS is off, so without this line interrupts and stops
  // would not be seen until the timeout.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  const auto code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  // When found is set, the aborted transfer counts as a success. Otherwise the checks run in
  // order, so an interrupt that coincides with a timeout reads as closed.
  if (code != CURLE_OK && !transfer.found) {
    if (interrupted_) return Error{"the connection was closed"};
    if (wait.stopped()) return Error{"stopped"};
    if (code == CURLE_OPERATION_TIMEDOUT) return Error{"no answer within the time limit"};
    if (code == CURLE_WRITE_ERROR) return Error{"the answer is too large"};
    return Error{std::string("cannot reach ") + url_ + ": " + curl_easy_strerror(code)};
  }
  // A session id from any answer, even one with an error status, replaces the stored one.
  if (!transfer.session.empty()) session_ = transfer.session;
  Answer answer{status, std::nullopt};
  // A 404 while a session is held marks the session as expired, and alive() then turns false.
  if (status == 404 && !session_.empty()) expired_ = true;
  if (status < 200 || status >= 300) return answer;
  // Notifications (id -1) need only the status.
  if (id < 0) return answer;
  std::vector<json> messages;
  if (transfer.content_type.starts_with("text/event-stream")) {
    messages = sse_messages(transfer.body);
  } else if (auto parsed = parse_within_budget(transfer.body, kMessageBudget)) {
    // A plain JSON body may be a batch array; each of its items is then checked for the answer.
    if (parsed->is_array()) {
      for (auto& item : *parsed) messages.push_back(std::move(item));
    } else {
      messages.push_back(std::move(*parsed));
    }
  }
  // The first message answering the id is taken and the rest are ignored.
  for (auto& candidate : messages) {
    if (candidate.is_object() && answers(candidate, id)) {
      answer.reply = std::move(candidate);
      break;
    }
  }
  return answer;
}

Result<json> HttpConnection::request(const std::string& method, const json& params,
                                     const Wait& wait) {
  std::lock_guard lock(use_);
  // The id is taken under the lock, so a connection's ids start at 1 and are never shared by two
  // requests.
  const auto id = next_id_++;
  auto answer = post({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}},
                     wait, id);
  if (!answer) return std::move(answer).error();
  if (answer->status < 200 || answer->status >= 300) {
    return Error{"the server answered HTTP " + std::to_string(answer->status)};
  }
  // This covers, for example, a 2xx answer with an empty body, or a stream that ended without a
  // matching reply.
  if (!answer->reply) return Error{"the server's answer holds no reply to " + method};
  const auto& reply = *answer->reply;
  if (const auto error = reply.find("error"); error != reply.end()) {
    const auto text = string_field(*error, "message");
    // The error's message is used when present; otherwise the whole error object is shown as JSON.
    return Error{"the server answered with an error: " + (text.empty() ? dump_json(*error) : text)};
  }
  if (method == "initialize") initialized_ = true;
  // A reply without a result gives an empty object.
  return reply.value("result", json::object());
}

Status HttpConnection::notify(const std::string& method, const json& params) {
  std::lock_guard lock(use_);
  // A notification takes its own 10-second limit rather than a caller's Wait.
  auto answer = post({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}},
                     Wait{Clock::now() + std::chrono::seconds(10)}, -1);
  if (!answer) return std::move(answer).error();
  if (answer->status < 200 || answer->status >= 300) {
    return Error{"the server answered HTTP " + std::to_string(answer->status) + " to " + method};
  }
  return Done{};
}

HttpConnection::~HttpConnection() {
  // Without a session there is nothing to end on the server.
  if (session_.empty() || !curl_ready()) return;
  // The session ends on the server too; a server that does not allow that says 405, which is
  // fine.
  CURL* easy = curl_easy_init();
  if (!easy) return;
  curl_slist* headers = curl_slist_append(nullptr, ("Mcp-Session-Id: " + session_).c_str());
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 2000L);
  // The body is discarded so that curl's default write function does not print it to stdout.
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION,
                   +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
  // The result is ignored, since nothing can be reported from a destructor.
  curl_easy_perform(easy);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}

}  // namespace kestrova::mcp
