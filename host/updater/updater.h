#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "kestrova/result.hpp"
#include "updater/http_fetch.h"
#include "updater/manifest.h"

// The updater facility: checks the manifest for a newer signed build, then
// downloads, verifies and installs it in place of the running installation.
namespace kestrova::updater {

struct UpdaterSettings {
  std::string manifest_url;
  std::string public_key;  // minisign public key, see parse_public_key
  std::string current_version;
  std::filesystem::path install_dir;  // the folder holding the executable
  std::string executable_name;        // must exist in every new version
  std::string platform{kPlatform};
  FetchLimits manifest_limits{.max_bytes = 1 << 20, .timeout = std::chrono::seconds(30)};
  FetchLimits package_limits{.max_bytes = 512ull << 20, .timeout = std::chrono::minutes(15)};
};

class Updater {
 public:
  // Without settings (a build without a manifest address or key) every check
  // reports that updates are not configured.
  explicit Updater(std::optional<UpdaterSettings> settings);

  // The offered update when the manifest names a strictly newer version,
  // nullopt when there is none.
  Result<std::optional<UpdateOffer>> check();

  // Installs the update the last check found. Nothing changes in the
  // installation unless the package verified and unpacked completely.
  Status download_and_install();

  // Whether this run installed an update (which a failed relaunch takes back).
  bool installed() const;

  const std::optional<UpdaterSettings>& settings() const { return settings_; }

 private:
  Status install(const UpdateOffer& offer);

  std::optional<UpdaterSettings> settings_;
  mutable std::mutex mutex_;
  std::optional<UpdateOffer> offer_;
  bool busy_ = false;
  bool installed_ = false;
};

}  // namespace kestrova::updater
