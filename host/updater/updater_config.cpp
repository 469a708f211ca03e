/*
 * Builds updater settings from compile-time macros for the manifest address, public key and
 * version. It returns nullopt when the address or key is empty, so the Updater reports updates as
 * unconfigured; platform and fetch limits keep the UpdaterSettings defaults.
 */
#include "updater/updater_config.h"

#include <string_view>

namespace kestrova::updater {

std::optional<UpdaterSettings> compiled_settings(const std::filesystem::path& install_dir,
                                                 const std::string& executable_name) {
  constexpr std::string_view manifest_url = KESTROVA_UPDATE_MANIFEST_URL;
  constexpr std::string_view public_key = KESTROVA_UPDATE_PUBLIC_KEY;
  if (manifest_url.empty() || public_key.empty()) return std::nullopt;
  return UpdaterSettings{
      .manifest_url = std::string(manifest_url),
      .public_key = std::string(public_key),
      .current_version = KESTROVA_VERSION,
      .install_dir = install_dir,
      .executable_name = executable_name,
  };
}

}  // namespace kestrova::updater
