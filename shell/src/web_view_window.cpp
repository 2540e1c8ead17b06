#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "application.h"
#include "asset_scheme.h"
#include "script_interface.h"

namespace shell {

namespace {

// How long a requested size is awaited before the window counts as settled without it.
constexpr std::int64_t RESIZE_WAIT_US = 2'000'000;

std::string gone_text(const std::string& label) { return "window `" + label + "` no longer exists"; }

}  // namespace

// The GTK and WebKit signal handlers of a window; they reach its private side.
struct WindowSignals {
  static gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebViewWindow*>(self)->notify(WindowEvent::Kind::CloseRequested);
    return FALSE;
  }

  static void destroy_cb(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebViewWindow*>(data);
    // Keep the window object alive while the registry lets go of it.
    auto keep = self->shared_from_this();
    self->notify(WindowEvent::Kind::Destroyed);
    self->forget_native();
    self->app_.window_destroyed(self->label_);
  }

  static gboolean focus_in_cb(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebViewWindow*>(self)->notify(WindowEvent::Kind::FocusGained);
    return FALSE;
  }

  static gboolean focus_out_cb(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebViewWindow*>(self)->notify(WindowEvent::Kind::FocusLost);
    return FALSE;
  }

  static gboolean configure_cb(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<WebViewWindow*>(data);
    bool moved = !self->configured_ || event->x != self->last_x_ || event->y != self->last_y_;
    bool resized = !self->configured_ || event->width != self->last_width_ ||
                   event->height != self->last_height_;
    self->configured_ = true;
    self->last_x_ = event->x;
    self->last_y_ = event->y;
    self->last_width_ = event->width;
    self->last_height_ = event->height;
    auto pending = self->pending_size();
    if (pending && event->width == pending->first && event->height == pending->second) {
      self->requested_until_ = 0;
      // The requested size is in place and the frame extents are current: centre once more.
      if (std::exchange(self->centre_pending_, false)) (void)self->centre_for(event->width, event->height);
    } else if (!pending) {
      self->centre_pending_ = false;
    }
    if (moved) self->notify(WindowEvent::Kind::Moved);
    if (resized) self->notify(WindowEvent::Kind::Resized);
    return FALSE;
  }

  static gboolean window_state_cb(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<WebViewWindow*>(data)->above_ = (event->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
    return FALSE;
  }

  static void load_changed_cb(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
    // A new document starts with no listeners of its own.
    if (load_event == WEBKIT_LOAD_COMMITTED) static_cast<WebViewWindow*>(data)->page_listeners_.clear();
  }

  static gboolean user_message_received_cb(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<WebViewWindow*>(data);
    return self->app_.receive_call(*self, message) ? TRUE : FALSE;
  }
};

WebViewWindow::~WebViewWindow() = default;

Result<void> WebViewWindow::create(const WindowOptions& options, WebKitWebContext* context) {
  const Context& app_context = app_.context();

  content_manager_ = webkit_user_content_manager_new();
  if (app_context.global_scripts) {
    for (const auto& script : *app_context.global_scripts) {
      WebKitUserScript* user_script = webkit_user_script_new(
          script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content_manager_, user_script);
      webkit_user_script_unref(user_script);
    }
  }
  if (options.init_script) {
    WebKitUserScript* user_script = webkit_user_script_new(
        options.init_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_, user_script);
    webkit_user_script_unref(user_script);
  }
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content_manager_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
  const char* mock_devices = std::getenv("WEBSHELL_MOCK_CAPTURE_DEVICES");
  if (mock_devices && std::strcmp(mock_devices, "1") == 0) {
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(options.inner_size.width)),
                              static_cast<int>(std::lround(options.inner_size.height)));
  if (options.min_inner_size) {
    // The minimum holds for the web view, the window's inner area.
    gtk_widget_set_size_request(GTK_WIDGET(web_view_),
                                static_cast<int>(std::lround(options.min_inner_size->width)),
                                static_cast<int>(std::lround(options.min_inner_size->height)));
  }
  const Icon& icon = app_context.fallback_window_icon;
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() >= static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    // The pixels live in read-only data for the whole run, so the image refers to them.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(const_cast<guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB,
                                                 TRUE, 8, icon.width, icon.height, icon.width * 4, nullptr,
                                                 nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_window_set_decorated(GTK_WINDOW(window_), options.decorations);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), options.focus);
  content_box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(content_box_), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), content_box_);
  gtk_widget_show(content_box_);
  if (options.drag_drop_handler) {
    // The shell takes drops itself: the page sees no drop events for files dragged in.
    gtk_drag_dest_unset(GTK_WIDGET(web_view_));
  }
  connect_signals();

  if (options.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  const std::string address = options.target.kind == WindowTarget::Kind::Asset
                                  ? asset_url(options.target.location)
                                  : options.target.location;
  webkit_web_view_load_uri(web_view_, address.c_str());

  gtk_widget_show(GTK_WIDGET(web_view_));
  if (options.visible) {
    gtk_widget_show(window_);
    if (options.focus) {
      gtk_window_present(GTK_WINDOW(window_));
      gtk_widget_grab_focus(GTK_WIDGET(web_view_));
    }
  }
  return {};
}

void WebViewWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(WindowSignals::delete_event_cb), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(WindowSignals::destroy_cb), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(WindowSignals::focus_in_cb), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(WindowSignals::focus_out_cb), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(WindowSignals::configure_cb), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(WindowSignals::window_state_cb), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(WindowSignals::load_changed_cb), this);
  g_signal_connect(web_view_, "user-message-received", G_CALLBACK(WindowSignals::user_message_received_cb), this);
}

void WebViewWindow::forget_native() {
  if (content_manager_) {
    g_object_unref(content_manager_);
    content_manager_ = nullptr;
  }
  if (web_view_) g_signal_handlers_disconnect_by_data(web_view_, this);
  window_ = nullptr;
  web_view_ = nullptr;
  content_box_ = nullptr;
  page_listeners_.clear();
  // A listener may hold a handle of this very window; dropping them breaks that cycle.
  listeners_.clear();
}

void WebViewWindow::notify(WindowEvent::Kind kind) {
  WindowEvent event{kind};
  auto listeners = listeners_;
  for (auto& listener : listeners) listener(event);
}

Result<void> WebViewWindow::on_live_window(const std::function<Result<void>()>& op) {
  Result<void> outcome = fail(gone_text(label_));
  auto self = shared_from_this();
  auto ran = app_.main_thread().call([&] {
    if (window_) outcome = op();
  });
  if (!ran) return ran;
  return outcome;
}

Result<void> WebViewWindow::show() {
  return on_live_window([this]() -> Result<void> {
    gtk_widget_show(window_);
    return {};
  });
}

Result<void> WebViewWindow::set_focus() {
  return on_live_window([this]() -> Result<void> {
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
    return {};
  });
}

Result<void> WebViewWindow::close() {
  return on_live_window([this]() -> Result<void> {
    // An open pop-up menu holds a grab, and GTK drops a close request made under it.
    for (GList* menu = gtk_menu_get_for_attach_widget(GTK_WIDGET(web_view_)); menu; menu = menu->next) {
      gtk_menu_popdown(GTK_MENU(menu->data));
    }
    gtk_window_close(GTK_WINDOW(window_));
    return {};
  });
}

Result<void> WebViewWindow::set_fullscreen(bool on) {
  return on_live_window([this, on]() -> Result<void> {
    if (on) {
      gtk_window_fullscreen(GTK_WINDOW(window_));
    } else {
      gtk_window_unfullscreen(GTK_WINDOW(window_));
    }
    return {};
  });
}

Result<void> WebViewWindow::maximize() {
  return on_live_window([this]() -> Result<void> {
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  });
}

Result<void> WebViewWindow::unmaximize() {
  return on_live_window([this]() -> Result<void> {
    gtk_window_unmaximize(GTK_WINDOW(window_));
    return {};
  });
}

Result<void> WebViewWindow::set_inner_size(Size logical) {
  if (!std::isfinite(logical.width) || !std::isfinite(logical.height) || logical.width < 1 ||
      logical.height < 1 || logical.width > 1e6 || logical.height > 1e6) {
    return fail("invalid window size");
  }
  return on_live_window([this, logical]() -> Result<void> {
    int width = static_cast<int>(std::lround(logical.width));
    int height = static_cast<int>(std::lround(logical.height));
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    // The window will not go below its minimum, whatever was asked.
    GtkRequisition minimum{};
    gtk_widget_get_preferred_size(window_, &minimum, nullptr);
    requested_size_ = {std::max(width, minimum.width), std::max(height, minimum.height)};
    requested_until_ = g_get_monotonic_time() + RESIZE_WAIT_US;
    return {};
  });
}

Result<void> WebViewWindow::center() {
  return on_live_window([this]() -> Result<void> {
    if (auto pending = pending_size()) {
      // The frame still has its old size; centre for the requested one now and again
      // when the window manager has applied it.
      centre_pending_ = true;
      return centre_for(pending->first, pending->second);
    }
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return centre_for(width, height);
  });
}

std::optional<std::pair<int, int>> WebViewWindow::pending_size() {
  if (requested_until_ == 0 || g_get_monotonic_time() > requested_until_) return std::nullopt;
  return requested_size_;
}

Result<void> WebViewWindow::centre_for(int width, int height) {
  GdkWindow* native = gtk_widget_get_window(window_);
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native)
                               : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return fail("no monitor to center the window on");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  if (native) {
    // The frame adds the window manager's decorations around the inner area.
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    width += std::max(0, frame.width - gdk_window_get_width(native));
    height += std::max(0, frame.height - gdk_window_get_height(native));
  }
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return {};
}

Result<void> WebViewWindow::set_decorations(bool on) {
  return on_live_window([this, on]() -> Result<void> {
    gtk_window_set_decorated(GTK_WINDOW(window_), on);
    return {};
  });
}

Result<std::string> WebViewWindow::url() {
  std::string address;
  auto outcome = on_live_window([this, &address]() -> Result<void> {
    const char* uri = webkit_web_view_get_uri(web_view_);
    address = uri ? uri : "";
    return {};
  });
  if (!outcome) return Error{outcome.error()};
  return address;
}

Result<void> WebViewWindow::load_url(const std::string& url) {
  return on_live_window([this, &url]() -> Result<void> {
    webkit_web_view_load_uri(web_view_, url.c_str());
    return {};
  });
}

Result<void> WebViewWindow::clear_all_browsing_data() {
  return on_live_window([this]() -> Result<void> {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(web_view_);
    if (!data) return fail("the web view has no website data manager");
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
    return {};
  });
}

Result<void> WebViewWindow::with_webview(std::function<void(WebKitWebView*)> fn) {
  return on_live_window([this, &fn]() -> Result<void> {
    fn(web_view_);
    return {};
  });
}

Result<void> WebViewWindow::add_event_listener(std::function<void(const WindowEvent&)> listener) {
  auto self = std::static_pointer_cast<WebViewWindow>(shared_from_this());
  bool queued = app_.main_thread().post([self, listener = std::move(listener)]() mutable {
    if (self->window_) self->listeners_.push_back(std::move(listener));
  });
  if (!queued) return fail(LOOP_GONE_TEXT);
  return {};
}

void WebViewWindow::page_listen(const std::string& event, std::uint64_t handler) {
  page_listeners_[event].insert(handler);
}

void WebViewWindow::page_unlisten(const std::string& event, std::uint64_t handler) {
  auto found = page_listeners_.find(event);
  if (found == page_listeners_.end()) return;
  found->second.erase(handler);
  if (found->second.empty()) page_listeners_.erase(found);
}

bool WebViewWindow::deliver_event(std::string_view event, const std::string& payload_json) {
  if (!web_view_) return false;
  auto found = page_listeners_.find(event);
  if (found == page_listeners_.end() || found->second.empty()) return false;
  Json ids = Json::array();
  for (auto id : found->second) ids.push_back(id);
  std::string script = event_delivery_script(event, payload_json, ids.dump());
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace shell
