#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// The stack presets a project can start from, and recognising one in an existing code base.
namespace kestrova::projects {

struct Preset {
  const char* name;
  const char* language;  // nullptr: none chosen
  const char* runtime;   // nullptr: none chosen
  const char* description;
};

// Every preset, "minimal" first.
std::span<const Preset> presets();

bool is_known_preset(std::string_view name);

// The preset whose stack the files in `dir` show; "minimal" when none fits.
std::string classify_preset(const std::filesystem::path& dir);

}  // namespace kestrova::projects
