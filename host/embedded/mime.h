#pragma once

#include <string_view>

namespace kestrova::embedded {

// MIME type of a served UI file, from its extension; text types carry a charset.
std::string_view mime_type_for(std::string_view path);

}  // namespace kestrova::embedded
