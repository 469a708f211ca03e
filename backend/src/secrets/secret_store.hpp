#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/result.hpp"

// Where the values the agent reads by variable name (API keys, tokens, endpoints) are kept.
// Values go in and are read only by the backend's own consumers: nothing here ever logs one
// or hands one to a reply.
namespace kestrova::secrets {

// Letters, digits and '_', at most 128 characters; the only names a store accepts, so that a
// name can never become a path, an option or a second variable.
bool valid_name(std::string_view name);

// The longest value a store accepts (a long token or certificate fits).
inline constexpr std::size_t kMaxValueBytes = 64 * 1024;

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Status put(std::string_view name, std::string_view value) = 0;
  // Removing a name that holds nothing is not an error.
  virtual Status remove(std::string_view name) = 0;
  virtual Result<std::optional<std::string>> get(std::string_view name) = 0;
  // The names that hold a value, sorted.
  virtual Result<std::vector<std::string>> names() = 0;
  // Where the values are: "keyring" (the OS key store) or "file".
  virtual std::string_view kind() const = 0;
};

// A JSON object in one file readable by the user alone (0600), replaced atomically on each
// change, so that a crash leaves the old set or the new one.
class FileSecretStore final : public SecretStore {
 public:
  explicit FileSecretStore(std::filesystem::path file) : file_(std::move(file)) {}
  Status put(std::string_view name, std::string_view value) override;
  Status remove(std::string_view name) override;
  Result<std::optional<std::string>> get(std::string_view name) override;
  Result<std::vector<std::string>> names() override;
  std::string_view kind() const override { return "file"; }
  // Removes the file once it holds no value, so that nothing is left behind once the values
  // have moved elsewhere.
  Status remove_file_if_empty();

 private:
  std::filesystem::path file_;
  std::mutex mutex_;  // one change at a time: read, change, replace
};

// The store of a data directory: the OS key store when one answers (values kept in the
// directory's file move there), else the file. Chosen once; the choice is logged.
std::shared_ptr<SecretStore> open_store(const std::filesystem::path& data_dir);

// The file store of a data directory.
std::filesystem::path secrets_file(const std::filesystem::path& data_dir);

}  // namespace kestrova::secrets
