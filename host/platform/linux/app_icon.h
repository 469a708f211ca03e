#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string_view>

#include "kestrova/result.hpp"

namespace kestrova::platform::linux_impl {

// Pixel sizes of the embedded application icon.
inline constexpr int kIconSizes[] = {32, 128, 256};

// Gives the window the embedded icon at every size.
void set_window_icon(GtkWindow* window);

// Installs the embedded icon under `data_home`/icons/hicolor as `name`.png,
// so desktop entries can name it; files already up to date are left alone.
Status install_icon(const std::filesystem::path& data_home, std::string_view name);

}  // namespace kestrova::platform::linux_impl
