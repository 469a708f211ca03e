#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"

namespace kestrova::config {

inline constexpr std::uint16_t kDefaultPort = 8005;

// Everything the backend takes from its environment, read once at start-up.
struct Config {
  std::string host = "127.0.0.1";
  std::uint16_t port = kDefaultPort;
  std::filesystem::path data_dir;
  // KESTROVA_ALLOWED_ORIGINS as given: browser origins admitted besides the app's own, which the
  // server's origin policy reads.
  std::optional<std::string> extra_origins;
  std::string app_version;
};

// Looks up an environment variable; nullopt when unset or empty. Injected so that tests can
// use a table instead of the process environment.
using Env = std::function<std::optional<std::string>(std::string_view name)>;
Env process_env();

// "0".."65535"; 0 asks for a free port.
Result<std::uint16_t> parse_port(std::string_view text);

// KESTROVA_DATA_DIR, else $XDG_DATA_HOME/kestrova (only an absolute XDG_DATA_HOME counts), else
// $HOME/.local/share/kestrova.
Result<std::filesystem::path> resolve_data_dir(const Env& env);

Result<Config> load(const Env& env);

// Creates the directory (and its parents) if missing, the directory itself readable by the user
// alone (0700) since secrets will live there. Returns its absolute path.
Result<std::filesystem::path> ensure_data_dir(const std::filesystem::path& dir);

}  // namespace kestrova::config
