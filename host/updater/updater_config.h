#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "updater/updater.h"

namespace kestrova::updater {

// The manifest address and public key this build was configured with;
// nullopt when either is missing.
std::optional<UpdaterSettings> compiled_settings(const std::filesystem::path& install_dir,
                                                 const std::string& executable_name);

}  // namespace kestrova::updater
