// Messages from the page to the host: any text posted to the bridge. Parsed, dispatched to the
// real command table (window operations and the process facilities are recorded, never done),
// and answered with the script that settles the call.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/bridge_protocol.h"
#include "bridge/commands.h"
#include "fuzz_check.hpp"
#include "recording_window.h"
#include "script_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrova;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const auto call = bridge::parse_call(message);
  if (!call) return 0;

  testing::RecordingWindow window;
  testing::RecordingEmitter events;
  std::string opened;
  bool relaunched = false;
  bridge::ProcessFacilities process{
      [&](std::string_view url) -> Status {
        opened = url;
        return Done{};
      },
      [&]() -> Status {
        relaunched = true;
        return Done{};
      },
      [&]() -> Status { return Done{}; },
      [&](const nlohmann::json&) -> Result<nlohmann::json> { return nlohmann::json(nullptr); },
  };
  const auto reply = bridge::dispatch(*call, &window, events, process);
  FUZZ_CHECK(reply.id == call->id, "an answer to another call");
  if (!reply.ok) FUZZ_CHECK(reply.value.is_string(), "an error that is not text");
  if (!opened.empty()) {
    std::string scheme = opened.substr(0, opened.find(':'));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(opened.find(':') != std::string::npos &&
                   (scheme == "http" || scheme == "https" || scheme == "mailto"),
               "the system was asked to open something other than a web or mail address");
  }
  check_page_script(bridge::resolve_script(reply));
  for (const auto& [name, payload] : events.events)
    check_page_script(bridge::emit_script(name, payload));
  (void)relaunched;
  return 0;
}
