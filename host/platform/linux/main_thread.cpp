#include "platform/linux/main_thread.h"

#include <glib.h>

namespace kestrova::platform::linux_impl {

void MainThread::post(std::function<void()> task) {
  // Ownership of the closure passes to GLib, which frees it through the destroy notify.
  auto closure = std::make_unique<std::function<void()>>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      closure.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace kestrova::platform::linux_impl
