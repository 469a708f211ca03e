#pragma once

#include <string>
#include <string_view>

// Text of the freedesktop files that make the desktop open kestrova: links
// with this executable. Pure, so the file formats are testable.
namespace kestrova::deeplink {

// A desktop entry that handles x-scheme-handler/<scheme> with `exe`.
std::string desktop_entry(std::string_view exe, std::string_view scheme);

// `existing` mimeapps.list with <mime>=<desktop_id> set under
// [Default Applications]; other lines and sections are kept as they are.
std::string with_default_handler(std::string_view existing, std::string_view mime,
                                 std::string_view desktop_id);

}  // namespace kestrova::deeplink
