/*
 * Implements the shell's own page commands and the table that finds them by name.
 * run_builtin_command looks a command up and runs it; the functions here read their arguments
 * through args and answer through the call's responder. Questions about a window share
 * answer_about_window, which picks the target, runs a small lambda on it and resolves with the
 * result. The lambdas call GTK directly, so commands must run on the main thread, as dispatch
 * does. Path, resource, image and menu commands join the table from their own groups.
 */
#include "builtin_commands.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "application.h"
#include "quoting.h"
#include "shell/core_commands.h"

namespace shell {

namespace {

using Builtin = BuiltinCommand;

// The window a question is about: the one named by `label`, else the calling window.
Result<std::shared_ptr<WebViewWindow>> target_window(Application& app, const Invoke& call) {
  auto label = args::optional_text(call, "label");
  if (!label) {
    // A raw payload names no window: ask about the calling one.
    if (std::holds_alternative<std::vector<std::uint8_t>>(call.payload)) label = std::optional<std::string>();
    else return Error{label.error()};
  }
  // An explicit label wins over the calling window: {"label": "main"} asks about main whichever
  // window calls. An empty label ends in the error below.
  std::string wanted = label.value() ? *label.value() : (call.window ? call.window->label() : "");
  if (wanted.empty()) return fail("command " + backticked(call.command) + ": the calling web view is not a window's");
  auto window = app.find_window(wanted);
  // A window object can outlive its native side, whose pointer is then null. The questions rely on
  // this check and use gtk_window() without one of their own.
  if (!window || !window->gtk_window()) return fail("window " + backticked(wanted) + " not found");
  return window;
}

// Answers with the value that `question` gives about the target window.
template <class Question>
void answer_about_window(Application& app, Invoke& call, Question question) {
  auto window = target_window(app, call);
  if (!window) {
    call.responder.reject(window.error());
    return;
  }
  // The returned value is the whole answer, so a question that merely acts on the window returns
  // null.
  call.responder.resolve(question(*window.value()));
}

// GTK 3 works in logical units with a whole-number scale; multiplying by it gives the physical
// pixels that pages receive.
int scale_of(WebViewWindow& window) { return gtk_widget_get_scale_factor(window.gtk_window()); }

// A braced list of string-and-value pairs becomes a JSON object, and its members keep this order.
Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

GdkWindowState state_of(WebViewWindow& window) {
  GdkWindow* native = gtk_widget_get_window(window.gtk_window());
  // An unrealized window has no GdkWindow yet and reports no flags, so the tests built on this
  // find none set.
  return native ? gdk_window_get_state(native) : GdkWindowState{};
}

GdkRectangle frame_of(WebViewWindow& window) {
  GdkRectangle frame{0, 0, 0, 0};
  GdkWindow* native = gtk_widget_get_window(window.gtk_window());
  if (native) {
    // The extents include the window manager's frame. Before the window is realized there is no
    // frame to measure, so the fallback gives the plain size at position 0, 0.
    gdk_window_get_frame_extents(native, &frame);
  } else {
    gtk_window_get_size(GTK_WINDOW(window.gtk_window()), &frame.width, &frame.height);
  }
  return frame;
}

// Monitors are described in physical pixels, with their own scale factor.
Json monitor_json(GdkMonitor* monitor) {
  // A missing monitor is answered as JSON null rather than as an error.
  if (!monitor) return nullptr;
  // With scale 2, a monitor of 1920 x 1080 at x 1920 is reported as 3840 x 2160 at x 3840.
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  // The model may be unknown; a null C string must not reach the JSON string constructor, so it is
  // turned into JSON null here.
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size_json(geometry.width * scale, geometry.height * scale)},
              {"position", position_json(geometry.x * scale, geometry.y * scale)},
              {"workArea",
               {{"position", position_json(work.x * scale, work.y * scale)},
                {"size", size_json(work.width * scale, work.height * scale)}}},
              {"scaleFactor", scale}};
}

GdkMonitor* primary_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some displays name no primary monitor, so the first one stands in. With no monitors at all the
  // result is still null, which monitor_json accepts.
  return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

// ----- events

void event_listen(Application&, Invoke& call) {
  auto event = args::text(call, "event");
  if (!event) return call.responder.reject(event.error());
  auto handler = args::optional_count(call, "handler");
  if (!handler) return call.responder.reject(handler.error());
  // optional_count reports absent and null alike as empty, so the key is made mandatory here.
  if (!handler.value()) return call.responder.reject("command " + call.command + " missing required key `handler`");
  // emit refuses the same names, so a listener under such a name could not be reached through it.
  if (!is_valid_event_name(event.value())) {
    return call.responder.reject("invalid event name " + backticked(event.value()));
  }
  // The call carries the public Window interface, while page listeners belong to WebViewWindow;
  // the cast gives null for any other kind of window.
  auto* window = call.window ? dynamic_cast<WebViewWindow*>(call.window.get()) : nullptr;
  if (!window) return call.responder.reject("command " + backticked(call.command) + ": the calling web view is not a window's");
  window->page_listen(event.value(), *handler.value());
  // The handler number doubles as the id that event_unlisten expects under `eventId`.
  call.responder.resolve(*handler.value());
}

void event_unlisten(Application&, Invoke& call) {
  auto event = args::text(call, "event");
  if (!event) return call.responder.reject(event.error());
  auto id = args::optional_count(call, "eventId");
  if (!id) return call.responder.reject(id.error());
  if (!id.value()) return call.responder.reject("command " + call.command + " missing required key `eventId`");
  auto* window = call.window ? dynamic_cast<WebViewWindow*>(call.window.get()) : nullptr;
  // Removal is lenient: without a window there is nothing to remove, and the call still succeeds.
  if (window) window->page_unlisten(event.value(), *id.value());
  call.responder.resolve(nullptr);
}

// Read in place: the emit copies it once, without recursing.
const Json& payload_member(const Invoke& call) {
  // Static because a reference to it is returned. An event sent without a payload therefore
  // carries null.
  static const Json absent;
  // std::get throws for a raw payload. Callers first read `event` with args::text, which fails for
  // raw bytes and for JSON that is not an object, so that order must be kept.
  const Json& object = std::get<Json>(call.payload);
  auto found = object.find("payload");
  return found == object.end() ? absent : *found;
}

void event_emit(Application& app, Invoke& call) {
  auto event = args::text(call, "event");
  if (!event) return call.responder.reject(event.error());
  // Success means that the event was queued, not that a listener has seen it. The payload
  // reference need only last for this call, since emit takes its own copy.
  auto sent = app.emit(event.value(), payload_member(call));
  if (!sent) return call.responder.reject(sent.error());
  call.responder.resolve(nullptr);
}

// `target` is a label, or an object with a `label` member.
void event_emit_to(Application& app, Invoke& call) {
  auto event = args::text(call, "event");
  if (!event) return call.responder.reject(event.error());
  // Reading `event` above has already established that the payload is a JSON object.
  const Json& object = std::get<Json>(call.payload);
  auto target = object.find("target");
  std::string label;
  // "main" and {"label": "main"} select the same target. An absent key and a value of the wrong
  // kind get different messages, and null falls under the second.
  if (target != object.end() && target->is_string()) {
    label = target->get<std::string>();
  } else if (target != object.end() && target->is_object() && target->contains("label") &&
             (*target)["label"].is_string()) {
    label = (*target)["label"].get<std::string>();
  } else if (target == object.end()) {
    return call.responder.reject("command " + call.command + " missing required key `target`");
  } else {
    return call.responder.reject("invalid args `target` for command " + backticked(call.command) +
                                 ": expected a label or an object with a `label`");
  }
  // An empty label passes the checks above and is rejected by emit_to.
  auto sent = app.emit_to(label, event.value(), payload_member(call));
  if (!sent) return call.responder.reject(sent.error());
  call.responder.resolve(nullptr);
}

// ----- windows. Sizes and positions are physical pixels; `scale_factor` divides them into
// logical units.

void window_list(Application& app, Invoke& call) {
  Json labels = Json::array();
  // Application keeps its windows in a map sorted by label, so the list comes out in label order,
  // not in order of creation.
  for (auto& window : app.windows()) labels.push_back(window->label());
  call.responder.resolve(std::move(labels));
}

void window_scale_factor(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) { return Json(scale_of(w)); });
}

void window_inner_position(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    int x = 0, y = 0;
    GdkWindow* native = gtk_widget_get_window(w.gtk_window());
    // The origin is in screen coordinates. A window that is not realized yet answers 0, 0.
    if (native) gdk_window_get_origin(native, &x, &y);
    return position_json(x * scale_of(w), y * scale_of(w));
  });
}

void window_outer_position(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    // Unlike the inner position, this includes the frame: a title bar drawn by the window manager
    // puts the outer y above the inner one.
    GdkRectangle frame = frame_of(w);
    return position_json(frame.x * scale_of(w), frame.y * scale_of(w));
  });
}

void window_inner_size(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    int width = 0, height = 0;
    // The size leaves out the window manager's frame: 1280 x 800 logical units at scale 2 answer
    // 2560 x 1600.
    gtk_window_get_size(GTK_WINDOW(w.gtk_window()), &width, &height);
    return size_json(width * scale_of(w), height * scale_of(w));
  });
}

void window_outer_size(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    GdkRectangle frame = frame_of(w);
    return size_json(frame.width * scale_of(w), frame.height * scale_of(w));
  });
}

void window_title(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    const char* title = gtk_window_get_title(GTK_WINDOW(w.gtk_window()));
    // GTK returns null for a window without a title, and the page gets an empty string instead.
    return Json(title ? title : "");
  });
}

void window_theme(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    GtkSettings* settings = gtk_widget_get_settings(w.gtk_window());
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    // Either sign is enough: the application's preference for a dark variant, or a theme whose
    // name ends in "-dark", such as "Adwaita-dark".
    bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
    // g_object_get hands out a copy of the string that the caller must free; g_free accepts null.
    g_free(theme);
    return Json(dark ? "dark" : "light");
  });
}

void window_cursor_position(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    GdkDisplay* display = gtk_widget_get_display(w.gtk_window());
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    // The position is relative to the screen, not to the window. Without a seat or a pointer the
    // answer is 0, 0. Scaling uses the target window's factor.
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x * scale_of(w), y * scale_of(w));
  });
}

// Commands mapped here stay in the table so that a page is told the feature is unavailable instead
// of that the command was not found.
void window_not_on_this_platform(Application&, Invoke& call) {
  call.responder.reject(std::string(core::command_suffix(call.command)) + " is not available on this platform");
}

// The test is a template argument, so each instance has the same two-parameter signature as the
// other commands and can go straight into the table.
template <bool (*Test)(WebViewWindow&)>
void window_state(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) { return Json(Test(w)); });
}

bool is_fullscreen(WebViewWindow& w) { return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
bool is_minimized(WebViewWindow& w) { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool is_maximized(WebViewWindow& w) { return gtk_window_is_maximized(GTK_WINDOW(w.gtk_window())); }
bool is_focused(WebViewWindow& w) { return gtk_window_is_active(GTK_WINDOW(w.gtk_window())); }
bool is_decorated(WebViewWindow& w) { return gtk_window_get_decorated(GTK_WINDOW(w.gtk_window())); }
// Also answers is_maximizable, in line with window_toggle_maximize, which does not maximize a
// window of fixed size.
bool is_resizable(WebViewWindow& w) { return gtk_window_get_resizable(GTK_WINDOW(w.gtk_window())); }
bool is_minimizable(WebViewWindow& w) {
  // GTK 3 has no minimizable property to read, so the type hint decides: a normal window counts, a
  // dialog does not.
  return gtk_window_get_type_hint(GTK_WINDOW(w.gtk_window())) == GDK_WINDOW_TYPE_HINT_NORMAL;
}
bool is_closable(WebViewWindow& w) { return gtk_window_get_deletable(GTK_WINDOW(w.gtk_window())); }
// Tells whether the widget and its parents are marked visible; a window covered by others or
// minimized can still answer true.
bool is_visible(WebViewWindow& w) { return gtk_widget_is_visible(w.gtk_window()); }
bool is_enabled(WebViewWindow& w) { return gtk_widget_is_sensitive(w.gtk_window()); }
bool is_always_on_top(WebViewWindow& w) {
  // Either source is enough: the flag that the window object keeps, or the state bit reported
  // through GDK.
  return w.always_on_top() || (state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0;
}

void window_current_monitor(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    GdkDisplay* display = gtk_widget_get_display(w.gtk_window());
    GdkWindow* native = gtk_widget_get_window(w.gtk_window());
    // A window that is not realized is on no monitor yet, so the primary one is reported for it.
    return monitor_json(native ? gdk_display_get_monitor_at_window(display, native) : primary_monitor(display));
  });
}

void window_primary_monitor(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    return monitor_json(primary_monitor(gtk_widget_get_display(w.gtk_window())));
  });
}

void window_monitor_from_point(Application& app, Invoke& call) {
  auto x = args::optional_number(call, "x");
  if (!x) return call.responder.reject(x.error());
  auto y = args::optional_number(call, "y");
  if (!y) return call.responder.reject(y.error());
  // These test presence, not value, so a coordinate of 0 counts as given. When both are missing,
  // the message names x.
  if (!x.value() || !y.value()) {
    return call.responder.reject("command " + call.command + " missing required key `" +
                                 std::string(x.value() ? "y" : "x") + "`");
  }
  answer_about_window(app, call, [px = *x.value(), py = *y.value()](WebViewWindow& w) {
    GdkDisplay* display = gtk_widget_get_display(w.gtk_window());
    int scale = scale_of(w);
    // Rounds down rather than toward zero, so that points left of or above the origin stay on
    // their side: -1 at scale 2 is -0.5 and becomes -1, where a plain cast would give 0 and could
    // match the neighbouring monitor.
    int lx = static_cast<int>(std::floor(px / scale));
    int ly = static_cast<int>(std::floor(py / scale));
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle geometry;
      gdk_monitor_get_geometry(monitor, &geometry);
      // The right and bottom edges are exclusive: a monitor at x 0 with width 1920 covers 0 to
      // 1919, and 1920 belongs to the one beside it. Where monitors overlap, as when mirrored, the
      // first match is returned.
      if (lx >= geometry.x && lx < geometry.x + geometry.width && ly >= geometry.y &&
          ly < geometry.y + geometry.height) {
        return monitor_json(monitor);
      }
    }
    // A point outside every monitor is a valid question with the answer null.
    return Json(nullptr);
  });
}

void window_available_monitors(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    GdkDisplay* display = gtk_widget_get_display(w.gtk_window());
    Json all = Json::array();
    // The order is the display's own index order, so the primary monitor need not come first.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return all;
  });
}

void window_toggle_maximize(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    GtkWindow* window = GTK_WINDOW(w.gtk_window());
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else if (gtk_window_get_resizable(window)) {
      gtk_window_maximize(window);
    }
    return Json(nullptr);
  });
}

// ----- web views: one per window, labelled like it.

void webview_list(Application& app, Invoke& call) {
  Json views = Json::array();
  for (auto& window : app.windows()) {
    // A web view shares its window's label, so both members carry the same text.
    views.push_back(Json{{"label", window->label()}, {"windowLabel", window->label()}});
  }
  call.responder.resolve(std::move(views));
}

GtkAllocation allocation_of(WebViewWindow& w) {
  GtkAllocation allocation{0, 0, 0, 0};
  // GTK assigns this area during layout. Its position is relative to the window, not the screen,
  // so a menu bar above the web view shifts y down.
  gtk_widget_get_allocation(GTK_WIDGET(w.web_view()), &allocation);
  return allocation;
}

void webview_position(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    GtkAllocation area = allocation_of(w);
    return position_json(area.x * scale_of(w), area.y * scale_of(w));
  });
}

void webview_size(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    GtkAllocation area = allocation_of(w);
    return size_json(area.width * scale_of(w), area.height * scale_of(w));
  });
}

void webview_toggle_devtools(Application& app, Invoke& call) {
  answer_about_window(app, call, [](WebViewWindow& w) {
    WebKitSettings* settings = webkit_web_view_get_settings(w.web_view());
    // The inspector needs this setting, so it is switched on before showing; it stays on after the
    // inspector is closed.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.web_view());
    // WebKit gives the inspector a web view of its own while it is loaded and null once it is
    // closed, which tells the two cases of the toggle apart.
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return Json(nullptr);
  });
}

// ----- application

std::string version_text(const Context& context) {
  const SemanticVersion& v = context.package.version;
  // 0.0.0 without a pre-release part is taken as not set, and the configured version text is used.
  // Build data does not count: 0.0.0+5 falls back too, while 0.0.0-dev is kept.
  if (v.major == 0 && v.minor == 0 && v.patch == 0 && v.pre_release.empty()) return context.settings.version;
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  // Version 1.4.0 with pre-release "rc.1" and build "7" becomes "1.4.0-rc.1+7".
  if (!v.pre_release.empty()) text += "-" + v.pre_release;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

void app_name(Application& app, Invoke& call) {
  const Context& context = app.context();
  // The configured product name takes precedence, and the package name fills in when that is
  // empty.
  call.responder.resolve(context.settings.product_name.empty() ? context.package.name
                                                               : context.settings.product_name);
}
void app_version(Application& app, Invoke& call) { call.responder.resolve(version_text(app.context())); }
void app_identifier(Application& app, Invoke& call) { call.responder.resolve(app.context().settings.identifier); }
void app_shell_version(Application&, Invoke& call) { call.responder.resolve(std::string(shell_version())); }
void app_bundle_type(Application&, Invoke& call) {
  // Only an AppImage announces itself at run time; other packages cannot be told apart.
  call.responder.resolve(std::getenv("APPIMAGE") ? Json("appimage") : Json(nullptr));
}
void app_supports_multiple_windows(Application&, Invoke& call) { call.responder.resolve(true); }

// Application-level listeners are page listeners of the calling window under "app:<event>".
void app_register_listener(Application&, Invoke& call) {
  auto event = args::text(call, "event");
  if (!event) return call.responder.reject(event.error());
  auto handler = args::optional_count(call, "handler");
  if (!handler) return call.responder.reject(handler.error());
  if (!handler.value()) return call.responder.reject("command " + call.command + " missing required key `handler`");
  auto* window = call.window ? dynamic_cast<WebViewWindow*>(call.window.get()) : nullptr;
  if (!window) return call.responder.reject("command " + backticked(call.command) + ": the calling web view is not a window's");
  // The prefix keeps these apart from ordinary events: "ready" is stored as "app:ready". A colon
  // is legal in event names, so event_listen with "app:ready" registers under the same name.
  window->page_listen("app:" + event.value(), *handler.value());
  call.responder.resolve(nullptr);
}

void app_remove_listener(Application&, Invoke& call) {
  auto event = args::text(call, "event");
  if (!event) return call.responder.reject(event.error());
  auto handler = args::optional_count(call, "handler");
  if (!handler) return call.responder.reject(handler.error());
  auto* window = call.window ? dynamic_cast<WebViewWindow*>(call.window.get()) : nullptr;
  // Needs the same event and handler number as the registration and adds the same prefix. Without
  // a handler nothing is removed, and the answer is still null.
  if (window && handler.value()) window->page_unlisten("app:" + event.value(), *handler.value());
  call.responder.resolve(nullptr);
}

const std::unordered_map<std::string_view, Builtin>& builtins() {
  // Built once, on first use, and not changed afterwards. The keys are views, so the names
  // supplied by the groups must stay valid for as long as the table does.
  static const std::unordered_map<std::string_view, Builtin> table = [] {
    std::unordered_map<std::string_view, Builtin> named;
    auto add = [&named](std::span<const NamedBuiltin> group) {
      // Both emplace and insert keep an existing entry, so if two groups share a name, the one
      // added first wins: path commands, then the list below, then resources, images and menus.
      for (const auto& command : group) named.emplace(command.name, command.run);
    };
    add(path_builtins());
    named.insert({
        {"shell:event.listen", event_listen},
        {"shell:event.unlisten", event_unlisten},
        {"shell:event.emit", event_emit},
        {"shell:event.emit_to", event_emit_to},
        {"shell:window.list", window_list},
        {"shell:window.scale_factor", window_scale_factor},
        {"shell:window.inner_position", window_inner_position},
        {"shell:window.outer_position", window_outer_position},
        {"shell:window.inner_size", window_inner_size},
        {"shell:window.outer_size", window_outer_size},
        {"shell:window.title", window_title},
        {"shell:window.theme", window_theme},
        {"shell:window.cursor_position", window_cursor_position},
        {"shell:window.activity_name", window_not_on_this_platform},
        {"shell:window.scene_identifier", window_not_on_this_platform},
        {"shell:window.is_fullscreen", window_state<is_fullscreen>},
        {"shell:window.is_minimized", window_state<is_minimized>},
        {"shell:window.is_maximized", window_state<is_maximized>},
        {"shell:window.is_focused", window_state<is_focused>},
        {"shell:window.is_decorated", window_state<is_decorated>},
        {"shell:window.is_resizable", window_state<is_resizable>},
        {"shell:window.is_maximizable", window_state<is_resizable>},
        {"shell:window.is_minimizable", window_state<is_minimizable>},
        {"shell:window.is_closable", window_state<is_closable>},
        {"shell:window.is_visible", window_state<is_visible>},
        {"shell:window.is_enabled", window_state<is_enabled>},
        {"shell:window.is_always_on_top", window_state<is_always_on_top>},
        {"shell:window.current_monitor", window_current_monitor},
        {"shell:window.primary_monitor", window_primary_monitor},
        {"shell:window.monitor_from_point", window_monitor_from_point},
        {"shell:window.available_monitors", window_available_monitors},
        {"shell:window.internal_toggle_maximize", window_toggle_maximize},
        {"shell:webview.list", webview_list},
        {"shell:webview.position", webview_position},
        {"shell:webview.size", webview_size},
        {"shell:webview.internal_toggle_devtools", webview_toggle_devtools},
        {"shell:app.name", app_name},
        {"shell:app.version", app_version},
        {"shell:app.identifier", app_identifier},
        {"shell:app.shell_version", app_shell_version},
        {"shell:app.bundle_type", app_bundle_type},
        {"shell:app.register_listener", app_register_listener},
        {"shell:app.remove_listener", app_remove_listener},
        {"shell:app.supports_multiple_windows", app_supports_multiple_windows},
    });
    add(resources_builtins());
    add(image_builtins());
    add(menu_builtins());
    return named;
  }();
  return table;
}

}  // namespace

std::vector<std::string_view> builtin_command_names() {
  std::vector<std::string_view> names;
  // The order is that of a hash table and must not be relied on.
  for (auto& [name, run] : builtins()) names.push_back(name);
  return names;
}

bool run_builtin_command(Application& app, Invoke& call) {
  auto found = builtins().find(call.command);
  if (found == builtins().end()) return false;
  // The command answers the call itself, including with a rejection, so true means that it was
  // found, not that it succeeded. On false the call is untouched and the caller has to answer it.
  found->second(app, call);
  return true;
}

}  // namespace shell
