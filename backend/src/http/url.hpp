#pragma once

#include <optional>
#include <string>
#include <string_view>

// Splitting and decoding request targets. Decoded values are outside input: callers validate
// them before they reach a file path, SQL or a command.
namespace kestrova::url {

struct Target {
  std::string_view path;   // starts with "/"
  std::string_view query;  // without "?", may be empty
};

// Only origin-form targets ("/path?query") are accepted; anything else is a malformed request.
std::optional<Target> split_target(std::string_view target);

// nullopt on a broken escape ("%4", "%zz") or an encoded NUL byte.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);

// The decoded value of the first `name=value` pair in a query string.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

}  // namespace kestrova::url
