#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The stack presets a project can start from, and recognising one in an existing code base.
namespace kestrova::api::projects {

// Every preset as the app lists it: name, language, runtime, description, default_mcps,
// default_skills. "minimal" comes first.
nlohmann::json preset_list();

bool is_known_preset(std::string_view name);

// The preset whose stack the files in `dir` show; "minimal" when none fits.
std::string classify_preset(const std::filesystem::path& dir);

}  // namespace kestrova::api::projects
