// Deep links as the operating system hands them over: any text at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/bridge_protocol.h"
#include "deeplink/deep_link.h"
#include "fuzz_check.hpp"
#include "recording_window.h"
#include "script_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  using namespace kestrova;

  if (const auto parsed = deeplink::parse_url(url)) {
    FUZZ_CHECK(!parsed->scheme.empty(), "a URL without a scheme");
    for (const char c : parsed->scheme) {
      FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), "a scheme that is not lower-case");
    }
    FUZZ_CHECK(url.find(parsed->host) != std::string_view::npos, "a host not from the URL");
    FUZZ_CHECK(url.find(parsed->path) != std::string_view::npos, "a path not from the URL");
  }

  testing::RecordingWindow window;
  testing::RecordingEmitter events;
  std::string logged;
  deeplink::handle_deep_link(url, &window, events, [&](std::string_view line) { logged = line; });
  FUZZ_CHECK(events.events.size() <= 1, "one link, more than one event");
  for (const auto& [name, payload] : events.events) {
    FUZZ_CHECK(name == "approval-deep-link", "an unexpected event");
    FUZZ_CHECK(payload.is_string(), "an approval id that is not text");
    const auto id = payload.get<std::string>();
    FUZZ_CHECK(id.find('/') == std::string::npos, "an approval id with a slash");
    FUZZ_CHECK(url.find(id) != std::string_view::npos, "an approval id not from the link");
    check_page_script(bridge::emit_script(name, payload));
  }
  FUZZ_CHECK(logged.find('\n') == std::string::npos, "a link that forges a log line");
  return 0;
}
