#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "supervisor/port_cleanup.h"

namespace kestrova::deeplink {

// The parts of a URL a deep link is judged by.
struct ParsedUrl {
  std::string scheme;  // lower-cased
  std::string host;    // as written: host comparison is exact
  std::string path;    // "" when the URL has no path
};

// nullopt for text that is no absolute URL.
std::optional<ParsedUrl> parse_url(std::string_view text);

// The approval id of kestrova://approvals/<id>…: the first path segment,
// verbatim (escapes are not decoded), or "" when there is none.
std::string first_path_segment(std::string_view path);

// Brings the window forward and routes an opened kestrova URL.
void handle_deep_link(std::string_view url, platform::MainWindow* window,
                      platform::EventEmitter& events, const supervisor::LogLine& log);

}  // namespace kestrova::deeplink
