#pragma once

#include <gtk/gtk.h>

#include "platform/linux/gtk_web_view.h"
#include "platform/linux/gtk_window.h"
#include "platform/linux/main_thread.h"
#include "platform/shell.h"

namespace kestrova::platform::linux_impl {

// The application and its event loop: a GtkApplication that owns the window
// and the web view. It is unique per user session through D-Bus: a second
// start hands its links to the running instance over the session bus and
// ends; without a session bus every start runs on its own. SIGINT and SIGTERM
// close the window as a close request would.
class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellCallbacks callbacks);
  ~GtkShell() override;

  MainWindow& window() override { return window_; }
  EventEmitter& events() override { return view_; }
  Result<nlohmann::json> open_dialog(const nlohmann::json& options) override;
  Result<bool> ask(const std::string& title, const std::string& message,
                   const std::string& kind) override;
  int run(int argc, char** argv) override;
  void quit() override;

  // GApplication signal handlers reach the shell through these.
  void on_startup();
  void on_activate();
  void on_open(GFile** files, int count);
  void on_stop_signal();

 private:
  ShellCallbacks callbacks_;
  MainThread thread_;
  GtkWebView view_{thread_};
  GtkMainWindow window_{thread_};
  GtkApplication* app_ = nullptr;
  bool started_ = false;  // this instance has had its first activation
};

}  // namespace kestrova::platform::linux_impl
