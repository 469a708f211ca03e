/*
 * Runs an update in two calls. check fetches and parses the manifest and remembers an offer only
 * if it is newer than the running version. download_and_install copies that remembered offer and
 * runs install outside the lock. install downloads into a staging folder beside the installation,
 * verifies the signature and the signed version, unpacks a tree and requires the executable before
 * handing the tree to swap_in. mutex_ guards offer_, busy_ and installed_.
 */
#include "updater/updater.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "updater/installer.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace kestrova::updater {
namespace fs = std::filesystem;
namespace {

Status check_writable(const fs::path& install_dir) {
  // Both the installation folder and its parent must be writable, since the staging folder is
  // created in the parent.
  for (const auto& dir : {install_dir, install_dir.parent_path()}) {
    if (::access(dir.c_str(), W_OK) != 0) {
      return Error{"updates cannot be installed here: " + dir.string() + " is not writable"};
    }
  }
  return Done{};
}

// A private folder beside the installation, removed with everything in it
// when the installation is done or abandoned.
class StagingDir {
 public:
  // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the created
  // folder's path, such as /opt/.app.update-a1B2c3 for /opt/app.
  static Result<StagingDir> create(const fs::path& install_dir) {
    std::string pattern =
        (install_dir.parent_path() / ("." + install_dir.filename().string() + ".update-XXXXXX"))
            .string();
    if (!::mkdtemp(pattern.data())) {
      return Error{"cannot prepare the update beside " + install_dir.string() + ": " +
                   std::error_code(errno, std::generic_category()).message()};
    }
    return StagingDir(pattern);
  }
  // The moved-from object is left with an empty path, so only one destructor removes the folder;
  // move assignment is deleted to keep that single owner.
  StagingDir(StagingDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagingDir& operator=(StagingDir&&) = delete;
  ~StagingDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit StagingDir(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

}  // namespace

Updater::Updater(std::optional<UpdaterSettings> settings) : settings_(std::move(settings)) {}

Result<std::optional<UpdateOffer>> Updater::check() {
  if (!settings_) return Error{"updates are not configured in this build"};
  const auto& settings = *settings_;
  // The key, the running version and writability are checked before any network use, so a
  // misconfigured build fails without fetching.
  if (auto key = parse_public_key(settings.public_key); !key) return key.error();
  const auto current = parse_semver(settings.current_version);
  if (!current) return Error{"the running version is not a valid version: " + settings.current_version};
  if (auto writable = check_writable(settings.install_dir); !writable) return writable.error();

  if (auto allowed = check_update_url(settings.manifest_url); !allowed) return allowed.error();
  auto body = fetch_text(settings.manifest_url, settings.manifest_limits);
  if (!body) return body.error();
  auto offer = parse_manifest(body.value(), settings.platform);
  if (!offer) return offer.error();
  const auto offered = parse_semver(offer->version);
  if (!offered) return Error{"the update manifest's version is not valid: " + offer->version};

  std::lock_guard lock(mutex_);
  // An equal or older offer clears any remembered one, so a later download_and_install reports
  // that there is nothing to install.
  if (compare(*offered, *current) <= 0) {
    offer_.reset();
    return std::optional<UpdateOffer>();
  }
  if (auto allowed = check_update_url(offer->url); !allowed) return allowed.error();
  offer_ = offer.value();
  return std::optional<UpdateOffer>(std::move(offer).value());
}

Status Updater::download_and_install() {
  UpdateOffer offer;
  {
    std::lock_guard lock(mutex_);
    if (!settings_) return Error{"updates are not configured in this build"};
    if (!offer_) return Error{"there is no update to install"};
    // busy_ makes a second concurrent call fail rather than install twice. The offer is copied so
    // install can run without the lock while check replaces offer_.
    if (busy_) return Error{"the update is already being installed"};
    if (installed_) return Error{"the update is already installed; restart to use it"};
    busy_ = true;
    offer = *offer_;
  }
  auto status = install(offer);
  std::lock_guard lock(mutex_);
  busy_ = false;
  if (status) installed_ = true;
  return status;
}

bool Updater::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

Status Updater::install(const UpdateOffer& offer) {
  const auto& settings = *settings_;
  auto key = parse_public_key(settings.public_key);
  if (!key) return key.error();
  auto signature = parse_signature(offer.signature);
  if (!signature) return signature.error();
  // The key, signature and URL are parsed and checked again here from the copied offer and
  // settings.
  if (auto allowed = check_update_url(offer.url); !allowed) return allowed;

  // The staging folder and everything in it are removed when install returns, whether it succeeds
  // or fails.
  auto staging = StagingDir::create(settings.install_dir);
  if (!staging) return staging.error();
  const auto package = staging->path() / "package";
  if (auto downloaded = download_file(offer.url, package, settings.package_limits); !downloaded) {
    return downloaded;
  }
  if (auto verified = verify_file(key.value(), signature.value(), package); !verified) {
    return verified;
  }
  // The trusted comment is signed with the package: an older signed build
  // cannot be passed off as this version.
  const auto signed_version = trusted_comment_field(signature->trusted_comment, "version");
  if (!signed_version) return Error{"the update signature names no version"};
  // The comparison is on exact text, so a manifest saying "v0.2.29" does not match a signed
  // "0.2.29".
  if (*signed_version != offer.version) {
    return Error{"the update package is signed as version " + *signed_version +
                 ", but the manifest offers " + offer.version};
  }

  const auto tree = staging->path() / "tree";
  std::error_code ec;
  fs::create_directory(tree, ec);
  if (ec) return Error{"cannot prepare the update: " + ec.message()};
  // The new tree takes the installation folder's permission bits.
  fs::permissions(tree, fs::status(settings.install_dir, ec).permissions(), ec);
  if (auto unpacked = unpack_archive(package, tree); !unpacked) return unpacked;
  const auto exe = tree / settings.executable_name;
  // The executable must be a regular file that this process may execute.
  if (!fs::is_regular_file(exe, ec) || ::access(exe.c_str(), X_OK) != 0) {
    return Error{"the update package holds no " + settings.executable_name + " program"};
  }
  return swap_in(tree, settings.install_dir);
}

}  // namespace kestrova::updater
