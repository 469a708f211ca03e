// Registers the app as the handler of its URL scheme for the current user,
// the freedesktop way: a desktop entry plus a default in mimeapps.list.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/app_config.h"
#include "deeplink/xdg_registration.h"
#include "platform/platform.h"

namespace kestrova::platform {
namespace {

std::filesystem::path xdg_dir(const char* variable, const char* fallback_under_home) {
  if (auto value = getenv_raw(variable); value && !value->empty()) return *value;
  const auto home = getenv_raw("HOME").value_or("");
  return std::filesystem::path(home) / fallback_under_home;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces the file in one step, so a crash never leaves half a file.
Status write_if_changed(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && read_text(path) == text) return ok_status();
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error{ec.message() + ": " + path.parent_path().string()};
  const auto temp = path.string() + ".kestrova-tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text;
    if (!out) return Error{"cannot write " + temp};
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) return Error{ec.message() + ": " + path.string()};
  return ok_status();
}

}  // namespace

Status register_url_scheme(std::string_view scheme) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"cannot resolve the executable: " + ec.message()};
  if (getenv_raw("HOME").value_or("").empty() && !getenv_raw("XDG_DATA_HOME")) {
    return Error{"no home folder to register the URL scheme in"};
  }

  const std::string desktop_id = std::string(config::kIdentifier) + ".desktop";
  const auto entry_path = xdg_dir("XDG_DATA_HOME", ".local/share") / "applications" / desktop_id;
  if (auto s = write_if_changed(entry_path, deeplink::desktop_entry(exe.string(), scheme)); !s) {
    return s;
  }
  const auto mimeapps = xdg_dir("XDG_CONFIG_HOME", ".config") / "mimeapps.list";
  return write_if_changed(
      mimeapps, deeplink::with_default_handler(
                    read_text(mimeapps), "x-scheme-handler/" + std::string(scheme), desktop_id));
}

}  // namespace kestrova::platform
