#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "platform/linux/main_thread.h"
#include "platform/platform.h"

namespace kestrova::platform::linux_impl {

struct WindowCallbacks {
  // The window was asked to close; the close always goes ahead.
  std::function<void()> on_close_requested;
  // Its size or maximized state changed (the title bar re-reads the state).
  std::function<void(int width, int height)> on_resized;
  // The window is gone.
  std::function<void()> on_destroyed;
};

// The one application window: undecorated, transparent, holding the web view.
// Its operations may be called from any thread.
class GtkMainWindow final : public MainWindow {
 public:
  explicit GtkMainWindow(const MainThread& thread) : thread_(thread) {}

  // Creates the window, hidden, around `view` and hands it to `app`, whose
  // life then lasts as long as the window's. Event-loop thread only.
  void create(GtkApplication* app, WebKitWebView* view, WindowCallbacks callbacks);

  // Event-loop thread only; null before create() and once destroyed.
  GtkWindow* native() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

  // Closes the window the way a close request does, also while it has never
  // been shown (a request through the window system needs a mapped window).
  // Event-loop thread only.
  void close_now();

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

  // GTK signal handlers reach the window through these.
  void on_delete();
  void on_destroy();
  void on_state(bool maximized);
  void on_size(int width, int height);
  // The page has drawn what it first shows (or will not; see first_frame_wait).
  void on_first_frame();

 private:
  Status op(std::function<void(GtkWindow*)> fn);

  const MainThread& thread_;
  WindowCallbacks callbacks_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkCssProvider* transparent_css_ = nullptr;
  // A window mapped before its page has drawn shows an empty (black) frame for seconds on a
  // cold start: showing and focusing wait for the page's first frame.
  bool first_frame_ = false;
  bool show_waiting_ = false;
  bool focus_waiting_ = false;
  bool maximized_ = false;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace kestrova::platform::linux_impl
