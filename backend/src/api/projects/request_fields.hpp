#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

// Reading the text fields of a project request body.
namespace kestrova::projects {

// The field trimmed; nullopt when absent, null or blank; an error naming the field when it is
// not a string or holds control characters.
Result<std::optional<std::string>> optional_text(const nlohmann::json& body,
                                                 std::string_view field);

}  // namespace kestrova::projects
