#pragma once

#include <string>
#include <string_view>

// Text of the freedesktop files that make the desktop open kestrova: links
// with this executable. Pure, so the file formats are testable.
namespace kestrova::deeplink {

struct DesktopEntry {
  std::string_view exe;       // absolute path of the executable
  std::string_view scheme;    // handled as x-scheme-handler/<scheme>
  std::string_view icon;      // icon name in the theme
  std::string_view wm_class;  // the class the app's windows carry
};

// The desktop entry text for `entry`.
std::string desktop_entry(const DesktopEntry& entry);

// `existing` mimeapps.list with <mime>=<desktop_id> set under
// [Default Applications]; other lines and sections are kept as they are.
std::string with_default_handler(std::string_view existing, std::string_view mime,
                                 std::string_view desktop_id);

}  // namespace kestrova::deeplink
