#pragma once

#include <string>
#include <string_view>

namespace kestrova::html {

// Text safe to place in element content and in quoted attribute values.
std::string escape(std::string_view text);

}  // namespace kestrova::html
