/*
 * Builds the backend's start-up configuration from an environment lookup: host and port with
 * defaults, a data directory chosen from several variables, the optional extra origins and the app
 * version. load only resolves the data directory's path; ensure_data_dir is the separate step that
 * creates it on disk and returns its absolute form.
 */
#include "config/config.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#ifndef KESTROVA_VERSION
// Used when the build does not define KESTROVA_VERSION; KESTROVA_APP_VERSION at run time overrides
// either.
#define KESTROVA_VERSION "0.0.0"
#endif

namespace kestrova::config {

namespace fs = std::filesystem;

Env process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    // An empty variable counts as unset, so VAR= behaves like a missing VAR for every setting.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  };
}

Result<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars fails with result_out_of_range above 65535 and stops at the first non-digit, so
  // "80a" leaves end short and fails; a leading '+' or '-' fails too.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
    return Error{"KESTROVA_BACKEND_PORT must be a number from 0 to 65535"};
  }
  return port;
}

Result<fs::path> resolve_data_dir(const Env& env) {
  if (auto dir = env("KESTROVA_DATA_DIR")) return fs::path(*dir);
  // A relative XDG_DATA_HOME is passed over and HOME is tried next.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / "kestrova";
  }
  if (auto home = env("HOME")) return fs::path(*home) / ".local" / "share" / "kestrova";
  return Error{"no data directory: set KESTROVA_DATA_DIR or HOME"};
}

Result<Config> load(const Env& env) {
  Config config;
  if (auto host = env("KESTROVA_BACKEND_HOST")) config.host = *host;
  if (auto port_text = env("KESTROVA_BACKEND_PORT")) {
    auto port = parse_port(*port_text);
    if (!port) return port.error();
    config.port = port.value();
  }
  auto data_dir = resolve_data_dir(env);
  if (!data_dir) return data_dir.error();
  config.data_dir = std::move(data_dir.value());
  config.extra_origins = env("KESTROVA_ALLOWED_ORIGINS");
  config.app_version = env("KESTROVA_APP_VERSION").value_or(KESTROVA_VERSION);
  return config;
}

Result<fs::path> ensure_data_dir(const fs::path& dir) {
  std::error_code ec;
  auto path = fs::absolute(dir, ec).lexically_normal();
  if (ec) return Error{"data directory " + dir.string() + ": " + ec.message()};
  if (!path.has_filename()) path = path.parent_path();  // "a/b/" -> "a/b"
  // The parents get default permissions; only the last directory is created with 0700 below.
  if (fs::create_directories(path.parent_path(), ec); ec) {
    return Error{"cannot create " + path.parent_path().string() + ": " + ec.message()};
  }
  // mkdir with the mode, not chmod afterwards, so the directory is never open to others.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{"cannot create " + path.string() + ": " + std::strerror(errno)};
  }
  // EEXIST is also raised for a file of that name, which this check rejects; a directory that
  // already existed keeps whatever mode it had.
  if (!fs::is_directory(path, ec)) return Error{path.string() + " is not a directory"};
  return path;
}

}  // namespace kestrova::config
