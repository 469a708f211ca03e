#include "platform/linux/webkit_workarounds.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kestrova::platform::linux_impl::workarounds {

// Without a GPU (no DRM render node, e.g. a software X server or a VM),
// WebKitGTK's accelerated compositing can leave the view blank while the page
// runs normally underneath. Non-composited drawing paints correctly there.
// Upstream: https://bugs.webkit.org/show_bug.cgi?id=261874 (blank views with
// the GPU renderer); the switch is documented at
// https://trac.webkit.org/wiki/EnvironmentVariables. A value the user set wins.
void disable_compositing_without_gpu() {
  if (std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return;
  }
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

}  // namespace kestrova::platform::linux_impl::workarounds
