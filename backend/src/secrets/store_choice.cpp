// Choosing where the values live, once at start, and moving what the file holds into the OS key
// store when one has appeared since.

#include <chrono>
#include <system_error>

#include "logging/log.hpp"
#include "secrets/keyring_store.hpp"
#include "secrets/secret_store.hpp"

namespace kestrova::secrets {
namespace {

// Long enough for a key store started on demand by the bus, short enough not to be noticed.
constexpr std::chrono::milliseconds kKeyringWait{3000};

std::string profile_of(const std::filesystem::path& data_dir) {
  std::error_code failed;
  auto canonical = std::filesystem::weakly_canonical(data_dir, failed);
  return (failed ? data_dir : canonical).string();
}

// Every value of the file goes into the key store and is read back from it; only then does the
// file give it up, so that a failure halfway loses nothing. Returns how many moved.
Result<std::size_t> move_values(FileSecretStore& file, SecretStore& keyring) {
  auto names = file.names();
  if (!names) return std::move(names).error();
  for (const auto& name : *names) {
    auto value = file.get(name);
    if (!value) return std::move(value).error();
    if (!*value) continue;
    if (auto stored = keyring.put(name, **value); !stored) return std::move(stored).error();
    auto copy = keyring.get(name);
    if (!copy) return std::move(copy).error();
    if (*copy != *value) return Error{"the OS key store did not keep " + name};
  }
  for (const auto& name : *names) {
    if (auto removed = file.remove(name); !removed) return std::move(removed).error();
  }
  if (auto cleared = file.remove_file_if_empty(); !cleared) return std::move(cleared).error();
  return names->size();
}

}  // namespace

std::shared_ptr<SecretStore> open_store(const std::filesystem::path& data_dir) {
  auto file = std::make_shared<FileSecretStore>(secrets_file(data_dir));
  auto keyring = KeyringSecretStore::connect(profile_of(data_dir), kKeyringWait);
  if (!keyring) {
    logging::info("kestrova-backend secrets kept in " +
                  logging::sanitize(secrets_file(data_dir).string()) +
                  " (no unlocked OS key store answered)");
    return file;
  }
  auto moved = move_values(*file, *keyring);
  if (!moved) {
    // The file keeps every value it had; the key store waits for the next start.
    logging::info("kestrova-backend secrets kept in " +
                  logging::sanitize(secrets_file(data_dir).string()) +
                  ": moving them to the OS key store failed: " + moved.error().message);
    return file;
  }
  logging::info("kestrova-backend secrets kept in the OS key store" +
                (*moved > 0 ? " (" + std::to_string(*moved) + " moved there from the data folder)"
                            : std::string()));
  return keyring;
}

}  // namespace kestrova::secrets
