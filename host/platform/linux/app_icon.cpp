#include "platform/linux/app_icon.h"

#include <gio/gio.h>

#include <string>

#include "platform/linux/file_replace.h"

extern "C" GResource* kestrova_icons_get_resource(void);

namespace kestrova::platform::linux_impl {
namespace {

std::string resource_path(int size) {
  return "/dev/kestrova/icons/" + std::to_string(size) + ".png";
}

GBytes* icon_bytes(int size) {
  return g_resource_lookup_data(kestrova_icons_get_resource(), resource_path(size).c_str(),
                                G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

}  // namespace

void set_window_icon(GtkWindow* window) {
  GList* icons = nullptr;
  for (int size : kIconSizes) {
    GBytes* bytes = icon_bytes(size);
    if (!bytes) continue;
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
      icons = g_list_append(icons, pixbuf);
    }
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

Status install_icon(const std::filesystem::path& data_home, std::string_view name) {
  for (int size : kIconSizes) {
    GBytes* bytes = icon_bytes(size);
    if (!bytes) return Error{"the embedded icon is missing at " + std::to_string(size) + " px"};
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &length));
    const std::string png(data, length);
    g_bytes_unref(bytes);
    const auto dimension = std::to_string(size) + "x" + std::to_string(size);
    const auto path =
        data_home / "icons" / "hicolor" / dimension / "apps" / (std::string(name) + ".png");
    if (auto written = replace_file_if_changed(path, png); !written) return written;
  }
  return Done{};
}

}  // namespace kestrova::platform::linux_impl
