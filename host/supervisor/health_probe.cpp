#include "supervisor/health_probe.h"

#include <curl/curl.h>

namespace kestrova::supervisor {
namespace {

size_t discard_body(char*, size_t size, size_t count, void*) {
  return size * count;
}

}  // namespace

Result<std::unique_ptr<HealthProbe>> HealthProbe::create(std::chrono::milliseconds timeout) {
  static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global_init != CURLE_OK) return Error{curl_easy_strerror(global_init)};
  CURL* curl = curl_easy_init();
  if (!curl) return Error{"failed to create the HTTP client"};
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  return std::unique_ptr<HealthProbe>(new HealthProbe(curl));
}

HealthProbe::HealthProbe(void* curl) : curl_(curl) {}

HealthProbe::~HealthProbe() {
  curl_easy_cleanup(static_cast<CURL*>(curl_));
}

bool HealthProbe::healthy(const std::string& url) {
  CURL* curl = static_cast<CURL*>(curl_);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (curl_easy_perform(curl) != CURLE_OK) return false;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status <= 299;
}

}  // namespace kestrova::supervisor
