#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "secrets/secret_store.hpp"

// Values in the OS key store, through the Secret Service over the session bus. Each value is
// one item of the schema "dev.kestrova.Secret", found by its attributes `app` ("kestrova"),
// `profile` (the data directory, so that two data directories never share a value) and `name`.
//
// The backend has no window to ask from: it never lets the key store prompt (to unlock or
// to create a collection). An operation that would need a prompt fails instead.
namespace kestrova::secrets {

class KeyringSecretStore final : public SecretStore {
 public:
  // The store, or nullptr when no Secret Service answers within `wait`, or its default
  // collection is missing or locked. Without a session bus it answers at once.
  static std::shared_ptr<KeyringSecretStore> connect(std::string profile,
                                                     std::chrono::milliseconds wait);

  Status put(std::string_view name, std::string_view value) override;
  Status remove(std::string_view name) override;
  Result<std::optional<std::string>> get(std::string_view name) override;
  Result<std::vector<std::string>> names() override;
  std::string_view kind() const override { return "keyring"; }

  struct Service;  // the connection to the Secret Service
  KeyringSecretStore(std::shared_ptr<Service> service, std::string profile);

 private:
  std::shared_ptr<Service> service_;
  std::string profile_;
  std::mutex mutex_;  // one change at a time, as the file store
};

}  // namespace kestrova::secrets
