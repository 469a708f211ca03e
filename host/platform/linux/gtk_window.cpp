#include "platform/linux/gtk_window.h"

#include <string>
#include <utility>

#include "config/app_config.h"
#include "platform/linux/app_icon.h"

namespace kestrova::platform::linux_impl {
namespace {

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkMainWindow*>(data)->on_delete();
  return FALSE;  // the close always goes ahead
}

void on_destroy(GtkWidget*, gpointer data) {
  static_cast<GtkMainWindow*>(data)->on_destroy();
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<GtkMainWindow*>(data)->on_state(
      (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  return FALSE;
}

void on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data) {
  static_cast<GtkMainWindow*>(data)->on_size(gtk_widget_get_allocated_width(widget),
                                             gtk_widget_get_allocated_height(widget));
}

// A page that never finishes loading still gets its window after this long.
constexpr guint kFirstFrameWaitMs = 4000;

void on_view_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // The load finishes once the page's scripts have run and its first screen is laid out.
  if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkMainWindow*>(data)->on_first_frame();
}

gboolean on_view_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<GtkMainWindow*>(data)->on_first_frame();
  return FALSE;
}

}  // namespace

void GtkMainWindow::create(GtkApplication* app, WebKitWebView* view, WindowCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
  view_ = view;
  GtkWidget* window = gtk_application_window_new(app);
  window_ = window;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, std::string(config::kMainWindowTitle).c_str());
  gtk_window_set_default_size(w, config::kWindowWidth, config::kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = config::kWindowMinWidth;
  hints.min_height = config::kWindowMinHeight;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_resizable(w, TRUE);
  gtk_window_set_focus_on_map(w, TRUE);
  set_window_icon(w);
  // An RGBA visual lets the page's rounded frame show the desktop behind it.
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window, "destroy", G_CALLBACK(linux_impl::on_destroy), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_view_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_view_load_failed), this);
  g_timeout_add(
      kFirstFrameWaitMs,
      [](gpointer data) -> gboolean {
        static_cast<GtkMainWindow*>(data)->on_first_frame();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkMainWindow::on_first_frame() {
  if (std::exchange(first_frame_, true) || !window_) return;
  if (show_waiting_) gtk_widget_show(window_);
  if (focus_waiting_) gtk_window_present(GTK_WINDOW(window_));
}

void GtkMainWindow::close_now() {
  if (!window_) return;
  on_delete();
  if (window_) gtk_widget_destroy(window_);
}

void GtkMainWindow::on_delete() {
  if (callbacks_.on_close_requested) callbacks_.on_close_requested();
}

void GtkMainWindow::on_destroy() {
  window_ = nullptr;
  view_ = nullptr;
  if (transparent_css_) g_clear_object(&transparent_css_);
  if (callbacks_.on_destroyed) callbacks_.on_destroyed();
}

void GtkMainWindow::on_state(bool maximized) {
  if (maximized == maximized_) return;
  maximized_ = maximized;
  if (callbacks_.on_resized) callbacks_.on_resized(width_, height_);
}

void GtkMainWindow::on_size(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  if (callbacks_.on_resized) callbacks_.on_resized(width, height);
}

Status GtkMainWindow::op(std::function<void(GtkWindow*)> fn) {
  return thread_.call<Done>([this, fn = std::move(fn)]() -> Status {
    if (!window_) return Error{"window not found: main"};
    fn(GTK_WINDOW(window_));
    return Done{};
  });
}

bool GtkMainWindow::exists() {
  auto result = thread_.call<bool>([this]() -> Result<bool> { return window_ != nullptr; });
  return result.ok() && result.value();
}

Status GtkMainWindow::show() {
  return op([this](GtkWindow* w) {
    if (first_frame_) {
      gtk_widget_show(GTK_WIDGET(w));
    } else {
      show_waiting_ = true;
    }
  });
}

Status GtkMainWindow::focus() {
  // Presenting maps a hidden window: before the first frame it waits like show().
  return op([this](GtkWindow* w) {
    if (first_frame_) {
      gtk_window_present(w);
    } else {
      focus_waiting_ = true;
    }
  });
}

Status GtkMainWindow::unminimize() {
  return op([](GtkWindow* w) { gtk_window_deiconify(w); });
}

Status GtkMainWindow::minimize() {
  return op([](GtkWindow* w) { gtk_window_iconify(w); });
}

Status GtkMainWindow::toggle_maximize() {
  return op([this](GtkWindow* w) {
    if (maximized_ || gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
  });
}

Status GtkMainWindow::close() {
  return op([](GtkWindow* w) { gtk_window_close(w); });
}

Status GtkMainWindow::start_dragging() {
  return op([](GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  });
}

Result<bool> GtkMainWindow::is_maximized() {
  return thread_.call<bool>([this]() -> Result<bool> {
    if (!window_) return Error{"window not found: main"};
    return maximized_ || gtk_window_is_maximized(GTK_WINDOW(window_));
  });
}

Status GtkMainWindow::set_transparent_background() {
  return op([this](GtkWindow* w) {
    gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
    if (!transparent_css_) {
      transparent_css_ = gtk_css_provider_new();
      gtk_css_provider_load_from_data(transparent_css_,
                                      "window { background-color: rgba(0,0,0,0); }", -1, nullptr);
    }
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w)),
                                   GTK_STYLE_PROVIDER(transparent_css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  });
}

Status GtkMainWindow::set_webview_transparent_background() {
  return thread_.call<Done>([this]() -> Status {
    if (!view_) return Error{"web view not found"};
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    return Done{};
  });
}

}  // namespace kestrova::platform::linux_impl
