#include "platform/linux/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <thread>

#include "app/app_config.h"
#include "app/navigation.h"
#include "bridge/bridge_script.h"
#include "embedded/ui_assets.h"

namespace kestrova::platform::linux_impl {

struct GtkShell::Impl {
  ShellCallbacks callbacks;
  GtkWidget* window = nullptr;  // null once destroyed
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkCssProvider* transparent_css = nullptr;
  std::thread::id main_thread;
  bool maximized = false;
  bool page_loaded = false;
  int width = 0;
  int height = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

namespace {

using Impl = GtkShell::Impl;

constexpr std::string_view kMessageHandler = "kestrova";

bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::string_view(value) != "0";
}

// Runs `fn` on the event-loop thread and waits for its result. A call from a
// background task whose loop has already stopped reports that it could not be
// posted instead of waiting for ever.
// Queues `task` on the event-loop thread and returns at once.
void post_to_main_thread(std::function<void()> task) {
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

template <class T>
Result<T> on_main_thread(Impl& impl, std::function<Result<T>()> fn) {
  if (std::this_thread::get_id() == impl.main_thread) return fn();
  auto task = std::make_shared<std::packaged_task<Result<T>()>>(std::move(fn));
  auto future = task->get_future();
  post_to_main_thread([task] { (*task)(); });
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    return Error{"the window operation could not be posted to the event loop"};
  }
  return future.get();
}

Status window_op(Impl& impl, std::function<void(GtkWindow*)> op) {
  return on_main_thread<Ok>(impl, [&impl, op = std::move(op)]() -> Status {
    if (!impl.window) return Error{"window not found: main"};
    op(GTK_WINDOW(impl.window));
    return ok_status();
  });
}

void serve_ui_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto asset = embedded::find_ui_asset(path ? path : "/");
  auto body = asset ? embedded::decompress(*asset) : Result<std::string>(Error{"not found"});
  if (!body) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: %s", body.error().c_str(),
                                path ? path : "/");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  auto owned = std::make_unique<std::string>(std::move(body.value()));
  const auto size = static_cast<gint64>(owned->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      owned.get());
  owned.release();  // now owned by `bytes`
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  const std::string_view mime = asset->mime;
  webkit_uri_scheme_response_set_content_type(response,
                                              std::string(mime.substr(0, mime.find(';'))).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void evaluate(Impl& impl, const std::string& script) {
  if (!impl.view) return;
  webkit_web_view_evaluate_javascript(impl.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void emit_to_page(Impl& impl, std::string_view event, const nlohmann::json& payload) {
  evaluate(impl, bridge::emit_script(event, payload));
}

bool showing_app_page(Impl& impl) {
  const char* uri = impl.view ? webkit_web_view_get_uri(impl.view) : nullptr;
  return uri && decide_navigation(uri) == NavigationDecision::kAllow &&
         std::string_view(uri).starts_with(config::kUiOrigin);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  // Only the app's own page may call the host.
  if (!showing_app_page(impl)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const auto call = bridge::parse_call(text ? text : "");
  g_free(text);
  if (!call || !impl.callbacks.on_bridge_call) return;
  evaluate(impl, bridge::resolve_script(impl.callbacks.on_bridge_call(*call)));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  switch (decide_navigation(uri ? uri : "")) {
    case NavigationDecision::kAllow:
      // One window only: a new-window request for the app itself is dropped.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    case NavigationDecision::kOpenExternally:
      (void)open_with_system(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case NavigationDecision::kBlock:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  if (event != WEBKIT_LOAD_FINISHED || impl.page_loaded) return;
  impl.page_loaded = true;
  if (env_flag("KESTROVA_TRACE_STARTUP")) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - impl.started)
                        .count();
    std::cerr << "[kestrova] startup trace: page loaded +" << ms << "ms" << std::endl;
  }
  if (impl.callbacks.on_page_loaded) impl.callbacks.on_page_loaded();
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  if (impl.callbacks.on_close_requested) impl.callbacks.on_close_requested();
  return FALSE;  // the close always goes ahead
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  impl.window = nullptr;
  impl.view = nullptr;
  gtk_main_quit();
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (maximized != impl.maximized) {
    impl.maximized = maximized;
    emit_to_page(impl, "window-resized", {{"width", impl.width}, {"height", impl.height}});
  }
  return FALSE;
}

void emit_to_page(Impl& impl, std::string_view event, const nlohmann::json& payload);

// The title bar re-reads the maximized state when the window's size changes.
void on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  if (width == impl.width && height == impl.height) return;
  impl.width = width;
  impl.height = height;
  emit_to_page(impl, "window-resized", {{"width", width}, {"height", height}});
}

// The page asked to close (window.close(), or an automation client closing
// the window): treat it as a close request on the window.
void on_view_close(WebKitWebView*, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  if (impl.window) gtk_window_close(GTK_WINDOW(impl.window));
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kestrova");
  webkit_application_info_set_version(info, 0, 2, 28);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

// Without a GPU, WebKitGTK's accelerated compositing under a software X
// server can leave the view blank; fall back to non-composited drawing then.
void disable_compositing_without_gpu() {
  if (std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) return;
  std::error_code ec;
  bool has_render_node = false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) has_render_node = true;
  }
  if (!has_render_node) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

}  // namespace

Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellCallbacks callbacks) {
  g_set_prgname("kestrova");
  g_set_application_name(std::string(config::kProductName).c_str());
  disable_compositing_without_gpu();
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};

  auto impl = std::make_unique<Impl>();
  impl->callbacks = std::move(callbacks);
  impl->main_thread = std::this_thread::get_id();
  const bool automation = env_flag("KESTROVA_AUTOMATION");

  impl->context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(impl->context, std::string(config::kUiScheme).c_str(),
                                         serve_ui_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(config::kUiScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      security, std::string(config::kUiScheme).c_str());
  if (automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started", G_CALLBACK(on_automation_started),
                     impl.get());
  }

  impl->content = webkit_user_content_manager_new();
  const std::string script(bridge::kBridgeScript);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(impl->content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(impl->content, "script-message-received::kestrova",
                   G_CALLBACK(on_script_message), impl.get());
  webkit_user_content_manager_register_script_message_handler(impl->content,
                                                              std::string(kMessageHandler).c_str());

  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                            "user-content-manager", impl->content,
                                            "is-controlled-by-automation", automation, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  webkit_settings_set_enable_developer_extras(settings, env_flag("KESTROVA_DEVTOOLS"));
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(on_decide_policy), impl.get());
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(on_load_changed), impl.get());
  g_signal_connect(impl->view, "close", G_CALLBACK(on_view_close), impl.get());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl->window = window;
  gtk_window_set_title(GTK_WINDOW(window), std::string(config::kMainWindowTitle).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config::kWindowWidth, config::kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = config::kWindowMinWidth;
  hints.min_height = config::kWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), TRUE);
  // An RGBA visual lets the page's rounded frame show the desktop behind it.
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(impl->view));
  gtk_widget_show(GTK_WIDGET(impl->view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), impl.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), impl.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), impl.get());
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), impl.get());

  webkit_web_view_load_uri(impl->view, std::string(config::kUiStartUrl).c_str());
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell() {
  if (impl_->transparent_css) g_object_unref(impl_->transparent_css);
  if (impl_->content) g_object_unref(impl_->content);
  if (impl_->context) g_object_unref(impl_->context);
}

void GtkShell::run() {
  // Setup runs in the loop's first iteration, ahead of the page load's work,
  // so the backend starts as early as it can.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto& impl = *static_cast<Impl*>(data);
        if (impl.callbacks.on_setup) impl.callbacks.on_setup();
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
  gtk_main();
}

void GtkShell::quit() {
  g_main_context_invoke(
      nullptr,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

Result<nlohmann::json> GtkShell::open_dialog(const nlohmann::json& options) {
  return on_main_thread<nlohmann::json>(*impl_, [&]() -> Result<nlohmann::json> {
    const bool directory = options.value("directory", false);
    const bool multiple = options.value("multiple", false);
    const std::string title =
        options.value("title", std::string(directory ? "Choose a folder" : "Choose a file"));
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), impl_->window ? GTK_WINDOW(impl_->window) : nullptr,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    nlohmann::json chosen = nullptr;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
      nlohmann::json paths = nlohmann::json::array();
      for (GSList* item = files; item; item = item->next) {
        paths.push_back(static_cast<const char*>(item->data));
      }
      g_slist_free_full(files, g_free);
      if (multiple) {
        chosen = paths;
      } else if (!paths.empty()) {
        chosen = paths[0];
      }
    }
    g_object_unref(chooser);
    return chosen;
  });
}

bool GtkShell::exists() {
  auto result =
      on_main_thread<bool>(*impl_, [this]() -> Result<bool> { return impl_->window != nullptr; });
  return result.ok() && result.value();
}

Status GtkShell::show() {
  return window_op(*impl_, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}

Status GtkShell::focus() {
  return window_op(*impl_, [](GtkWindow* w) { gtk_window_present(w); });
}

Status GtkShell::unminimize() {
  return window_op(*impl_, [](GtkWindow* w) { gtk_window_deiconify(w); });
}

Status GtkShell::minimize() {
  return window_op(*impl_, [](GtkWindow* w) { gtk_window_iconify(w); });
}

Status GtkShell::toggle_maximize() {
  return window_op(*impl_, [this](GtkWindow* w) {
    if (impl_->maximized || gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
  });
}

Status GtkShell::close() {
  return window_op(*impl_, [](GtkWindow* w) { gtk_window_close(w); });
}

Status GtkShell::start_dragging() {
  return window_op(*impl_, [](GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  });
}

Result<bool> GtkShell::is_maximized() {
  return on_main_thread<bool>(*impl_, [this]() -> Result<bool> {
    if (!impl_->window) return Error{"window not found: main"};
    return impl_->maximized || gtk_window_is_maximized(GTK_WINDOW(impl_->window));
  });
}

Status GtkShell::set_transparent_background() {
  return window_op(*impl_, [this](GtkWindow* w) {
    gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
    if (!impl_->transparent_css) {
      impl_->transparent_css = gtk_css_provider_new();
      gtk_css_provider_load_from_data(impl_->transparent_css,
                                      "window { background-color: rgba(0,0,0,0); }", -1, nullptr);
    }
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w)),
                                   GTK_STYLE_PROVIDER(impl_->transparent_css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  });
}

Status GtkShell::set_webview_transparent_background() {
  return on_main_thread<Ok>(*impl_, [this]() -> Status {
    if (!impl_->view) return Error{"web view not found"};
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(impl_->view, &clear);
    return ok_status();
  });
}

Status GtkShell::emit(std::string_view event, const nlohmann::json& payload) {
  const std::string script = bridge::emit_script(event, payload);
  if (std::this_thread::get_id() == impl_->main_thread) {
    evaluate(*impl_, script);
    return ok_status();
  }
  // Fire and forget: the emitter never waits on the page.
  post_to_main_thread([impl = impl_.get(), script] { evaluate(*impl, script); });
  return ok_status();
}

}  // namespace kestrova::platform::linux_impl
