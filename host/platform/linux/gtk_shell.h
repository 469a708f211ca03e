#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge/bridge_protocol.h"
#include "platform/platform.h"

namespace kestrova::platform::linux_impl {

struct ShellCallbacks {
  // A bridge call from the app's own page; runs on the event-loop thread.
  std::function<bridge::BridgeReply(const bridge::BridgeCall&)> on_bridge_call;
  // The main window was asked to close; the close always goes ahead.
  std::function<void()> on_close_requested;
  // The event loop is ready and the (hidden) window exists.
  std::function<void()> on_setup;
  // The app's page finished its first load (its listeners can hear events now).
  std::function<void()> on_page_loaded;
};

// The GTK 3 + WebKitGTK window layer: one undecorated, transparent window with
// a web view that loads the embedded UI through a custom URI scheme.
class GtkShell final : public MainWindow, public EventEmitter {
 public:
  // Fails when the window system cannot be reached.
  static Result<std::unique_ptr<GtkShell>> create(ShellCallbacks callbacks);
  ~GtkShell() override;

  // Runs the event loop until the last window is gone or quit() is called.
  void run();

  // Ends the event loop without a close request (no close handler runs).
  void quit();

  // A native picker over the main window: {directory, multiple, title}. Answers
  // the chosen path, a list of paths when `multiple`, or null when cancelled.
  Result<nlohmann::json> open_dialog(const nlohmann::json& options);

  // MainWindow
  bool exists() override;
  Status show() override;
  Status focus() override;
  Status unminimize() override;
  Status minimize() override;
  Status toggle_maximize() override;
  Status close() override;
  Status start_dragging() override;
  Result<bool> is_maximized() override;
  Status set_transparent_background() override;
  Status set_webview_transparent_background() override;

  // EventEmitter
  Status emit(std::string_view event, const nlohmann::json& payload) override;

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova::platform::linux_impl
