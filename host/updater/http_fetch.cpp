#include "updater/http_fetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace kestrova::updater {
namespace {

struct Sink {
  std::function<bool(const char*, std::size_t)> write;
  std::uint64_t received = 0;
  std::uint64_t limit = 0;
  bool too_big = false;
  bool write_failed = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  sink.received += bytes;
  if (sink.received > sink.limit) {
    sink.too_big = true;
    return 0;  // aborts the transfer
  }
  if (!sink.write(data, bytes)) {
    sink.write_failed = true;
    return 0;
  }
  return bytes;
}

std::string seconds_text(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

Status perform(const std::string& url, const FetchLimits& limits, Sink& sink) {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return Error{"the HTTP client failed to start"};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error{"the HTTP client failed to start"};
  sink.limit = limits.max_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string agent = "Kestrova/" KESTROVA_VERSION;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // The caller has checked the address itself; redirects may lead to https only.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) return Done{};
  if (sink.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
    return Error{"the download from " + url + " exceeds the limit of " +
                 std::to_string(limits.max_bytes) + " bytes"};
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return Error{"the download from " + url + " did not finish within " +
                 seconds_text(limits.timeout)};
  }
  if (sink.write_failed) return Error{"cannot write the download from " + url};
  return Error{"cannot download " + url + ": " +
               (error_text[0] ? std::string(error_text) : curl_easy_strerror(rc))};
}

}  // namespace

Result<std::string> fetch_text(const std::string& url, const FetchLimits& limits) {
  std::string body;
  Sink sink{.write = [&](const char* data, std::size_t size) {
    body.append(data, size);
    return true;
  }};
  if (auto done = perform(url, limits, sink); !done) return done.error();
  return body;
}

Status download_file(const std::string& url, const std::filesystem::path& destination,
                     const FetchLimits& limits) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(destination.c_str(), "wb"),
                                                     std::fclose);
  if (!file) return Error{"cannot create " + destination.string()};
  Sink sink{.write = [&](const char* data, std::size_t size) {
    return std::fwrite(data, 1, size, file.get()) == size;
  }};
  if (auto done = perform(url, limits, sink); !done) return done;
  if (std::fflush(file.get()) != 0) return Error{"cannot write " + destination.string()};
  return Done{};
}

}  // namespace kestrova::updater
