#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"

// Reading the text fields of a project request body.
namespace kestrova::api::projects {

enum class Lines { one, many };

// The field trimmed; nullopt when absent, null or blank; an error naming the field when it is
// not a string or holds control characters. With `Lines::many` line breaks and tabs are kept
// (CR LF becomes LF); every other control character is still refused.
Result<std::optional<std::string>> optional_text(const nlohmann::json& body, std::string_view field,
                                                 Lines lines = Lines::one);

}  // namespace kestrova::api::projects
