#include "agent/providers/http_stream.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

namespace kestrova::agent::providers {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxErrorBody = 64 * 1024;
constexpr int kPollMs = 20;

bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct Transfer {
  CURL* easy = nullptr;
  const std::function<bool(std::string_view)>* on_body = nullptr;
  HttpAnswer answer;
  Clock::time_point last_activity = Clock::now();
  bool reader_refused = false;
};

bool starts_with_field(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

std::optional<long long> field_number(std::string_view line, std::size_t name_size) {
  auto value = line.substr(name_size + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
    value.remove_suffix(1);
  }
  long long number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // An HTTP date instead of seconds is not read: the usual back-off applies then.
  if (ec != std::errc() || end != value.data() + value.size() || number < 0) return std::nullopt;
  return number;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  transfer.last_activity = Clock::now();
  if (line.rfind("HTTP/", 0) == 0) {
    transfer.answer.retry_after.reset();  // a new answer (after 100 Continue) starts over
  } else if (starts_with_field(line, "retry-after-ms")) {
    if (const auto ms = field_number(line, 14)) {
      transfer.answer.retry_after = std::chrono::milliseconds(*ms);
    }
  } else if (starts_with_field(line, "retry-after") && !transfer.answer.retry_after) {
    if (const auto seconds = field_number(line, 11)) {
      transfer.answer.retry_after = std::chrono::seconds(*seconds);
    }
  }
  return size * count;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view bytes(data, size * count);
  transfer.last_activity = Clock::now();
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 200 && status < 300) {
    if (!(*transfer.on_body)(bytes)) {
      transfer.reader_refused = true;
      return 0;
    }
    return bytes.size();
  }
  auto& kept = transfer.answer.error_body;
  kept.append(bytes.substr(0, kMaxErrorBody - std::min(kMaxErrorBody, kept.size())));
  return bytes.size();
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Result<HttpAnswer, TransportError> post_stream(const HttpRequest& request,
                                               const std::function<bool(std::string_view)>& on_body,
                                               const std::function<bool()>& cancelled,
                                               const StreamLimits& limits) {
  if (!curl_ready()) return TransportError{TransportFailure::network, "libcurl failed to start"};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return TransportError{TransportFailure::network, "libcurl failed to start"};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& header : request.headers) {
    auto* list = curl_slist_append(headers.get(), header.c_str());
    if (list == nullptr) return TransportError{TransportFailure::network, "out of memory"};
    (void)headers.release();
    headers.reset(list);
  }
  // A large body would otherwise wait for "100 Continue" first.
  if (auto* list = curl_slist_append(headers.get(), "Expect:"); list != nullptr) {
    (void)headers.release();
    headers.reset(list);
  }
  Transfer transfer;
  transfer.easy = easy.get();
  transfer.on_body = &on_body;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect would carry the key elsewhere
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, "kestrova-backend");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
    return TransportError{TransportFailure::network, "libcurl failed to start"};
  }
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi.get(), h};

  transfer.last_activity = Clock::now();
  std::optional<CURLcode> finished;
  while (!finished) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      return TransportError{TransportFailure::network, "libcurl failed"};
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) finished = message->data.result;
    }
    if (finished) break;
    if (cancelled()) return TransportError{TransportFailure::cancelled, "stopped"};
    // The connect limit (libcurl's own) is the shorter one while the connection is made.
    if (Clock::now() - transfer.last_activity > limits.silence) {
      return TransportError{TransportFailure::stalled, "no data"};
    }
    curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
  }
  if (transfer.reader_refused) {
    return TransportError{TransportFailure::refused_by_reader, "the answer could not be read"};
  }
  const CURLcode rc = *finished;
  if (rc != CURLE_OK) {
    const std::string detail = error_text[0] ? error_text : curl_easy_strerror(rc);
    const bool connect = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                         rc == CURLE_COULDNT_RESOLVE_PROXY ||
                         (rc == CURLE_OPERATION_TIMEDOUT && transfer.answer.status == 0);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return TransportError{
        connect && status == 0 ? TransportFailure::connect : TransportFailure::network, detail};
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  return std::move(transfer.answer);
}

}  // namespace kestrova::agent::providers
