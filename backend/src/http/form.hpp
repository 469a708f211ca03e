#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// HTML form bodies (application/x-www-form-urlencoded). Values are outside input.
namespace kestrova::form {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The decoded name/value pairs in order; nullopt when an escape is broken.
std::optional<Fields> parse(std::string_view body);

// The first value of `name`, nullopt when absent.
std::optional<std::string> value(const Fields& fields, std::string_view name);

}  // namespace kestrova::form
