// Process-wide facts of the Linux platform: paths, environment, the opener.
#include <gio/gio.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <system_error>

#include "platform/platform.h"

namespace kestrova::platform {

Result<std::filesystem::path> executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"cannot resolve the executable: " + ec.message()};
  return exe.parent_path();
}

// Resources are installed beside the executable (resources/node, resources/bmad, …).
Result<std::filesystem::path> resource_dir() {
  return executable_dir();
}

supervisor::PathStyle path_style() {
  return supervisor::posix_style();
}

std::optional<std::string> getenv_raw(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

Status start_new_instance() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"cannot resolve the executable: " + ec.message()};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session, so it outlives this process and its terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string path = exe.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return Error{std::string("cannot start a new instance: ") + std::strerror(rc)};
  return Done{};
}

Status open_with_system(std::string_view uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "cannot open " + std::string(uri);
    if (error) g_error_free(error);
    return Error{text};
  }
  return Done{};
}

}  // namespace kestrova::platform
