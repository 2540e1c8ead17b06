/*
 * Turns menu models into GTK widgets, as a bar in each window or as a pop-up, and turns their
 * activation back into actions. Builder walks a container recursively and connects items other
 * than separators and submenus to activate_cb, which either carries out a role through run_role or
 * sends MENU_EVENT to the page. The model is the source of truth: show throws the old item widgets
 * away and builds new ones, and refresh repeats that for every recorded bar. Bars are recorded by
 * window label, and a window without a menu of its own falls back to app_menu_.
 */
#include "menu_bars.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "application.h"

namespace shell {

namespace {

// Menus may share submenus; a view stops at this depth and this many widgets.
constexpr int MAX_MENU_DEPTH = 16;
constexpr int MAX_MENU_WIDGETS = 4096;
constexpr int ICON_SIZE = 16;

// What an item widget's activation needs; freed with the widget.
struct Activation {
  Application* app;
  // Weak, so a widget does not keep its item alive; once the item is gone, a click finds nothing
  // to lock and is ignored.
  std::weak_ptr<MenuItem> item;
  // The label, not a window pointer: run_role looks the window up at activation time and does
  // nothing if it has closed.
  std::string window_label;
};

void free_activation_cb(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

void run_role(Application& app, MenuRole role, const std::string& label) {
  auto window = app.find_window(label);
  if (!window || !window->gtk_window()) return;
  GtkWindow* gtk = GTK_WINDOW(window->gtk_window());
  auto edit = [&](const char* command) { webkit_web_view_execute_editing_command(window->web_view(), command); };
  switch (role) {
    case MenuRole::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case MenuRole::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case MenuRole::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case MenuRole::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case MenuRole::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case MenuRole::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case MenuRole::CloseWindow: gtk_window_close(gtk); break;
    case MenuRole::Minimize: gtk_window_iconify(gtk); break;
    case MenuRole::Maximize:
      if (gtk_window_is_maximized(gtk)) gtk_window_unmaximize(gtk); else gtk_window_maximize(gtk);
      break;
    case MenuRole::Fullscreen: {
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(gtk));
      // GTK 3 has no getter for fullscreen on GtkWindow, so the state is read from the GdkWindow.
      // That is null before the window is realized, which counts as not fullscreen.
      bool full = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN);
      if (full) gtk_window_unfullscreen(gtk); else gtk_window_fullscreen(gtk);
      break;
    }
    case MenuRole::Quit: app.request_exit(0); break;
    case MenuRole::None: break;
  }
}

void activate_cb(GtkMenuItem* widget, gpointer data) {
  auto* target = static_cast<Activation*>(data);
  auto item = target->item.lock();
  // The model is asked again because a pop-up built earlier is not rebuilt by refresh and may
  // still show the item as enabled.
  if (!item || !item->enabled) return;
  if (item->item_kind() == MenuItem::Kind::Predefined) {
    run_role(*target->app, item->role, target->window_label);
    return;
  }
  Json payload{{"id", item->id}, {"rid", item->rid()}};
  if (item->item_kind() == MenuItem::Kind::Check) {
    // GTK flips the check mark in the signal's class handler, which runs before this one, so the
    // widget already holds the new state.
    item->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    payload["checked"] = item->checked;
    // Other views of the item show the new state; not now, while this widget is in use.
    Application* app = target->app;
    // Captures the application pointer rather than target, because the refresh destroys this
    // widget and frees target with it.
    app->main_thread().post([app] { app->menu_bars().refresh(); });
  }
  (void)target->app->emit_to(target->window_label, MENU_EVENT, payload);
}

GtkWidget* labelled_item(const MenuItem& item) {
  if (item.item_kind() == MenuItem::Kind::Check) return gtk_check_menu_item_new_with_label(item.text.c_str());
  // An icon item without an image becomes a plain text item.
  if (item.item_kind() != MenuItem::Kind::Icon || !item.icon) return gtk_menu_item_new_with_label(item.text.c_str());
  // An icon before the text, the way GTK's own icon items are laid out.
  GtkWidget* widget = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GdkPixbuf* full = item.icon->to_pixbuf();
  GdkPixbuf* small = gdk_pixbuf_scale_simple(full, ICON_SIZE, ICON_SIZE, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  GtkWidget* image = gtk_image_new_from_pixbuf(small);
  // The image widget holds its own reference. Scaling gives null when memory runs out, and the
  // image is then simply empty.
  if (small) g_object_unref(small);
  GtkWidget* label = gtk_accel_label_new(item.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  // Ties the label to the item so that the item's shortcut is drawn beside the text, as GTK does
  // by itself for items made with a label.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
  gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  return widget;
}

struct Builder {
  Application& app;
  const std::string& window_label;
  GtkAccelGroup* accels;
  // Shared by all nested fill calls of one build, so a submenu reached by several paths is paid
  // for each time. With a budget of 1, one more widget is built; the next item sees 0 and ends its
  // level, and the enclosing levels then stop as well.
  int budget = MAX_MENU_WIDGETS;

  void fill(GtkMenuShell* shell, const MenuContainer& container, int depth) {
    for (const auto& item : container.items()) {
      if (budget-- <= 0) return;
      GtkWidget* widget = build(item, depth);
      gtk_widget_show_all(widget);
      gtk_menu_shell_append(shell, widget);
    }
  }

  GtkWidget* build(const std::shared_ptr<MenuItem>& shared, int depth) {
    const MenuItem& item = *shared;
    if (item.item_kind() == MenuItem::Kind::Separator) return gtk_separator_menu_item_new();
    GtkWidget* widget = labelled_item(item);
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.item_kind() == MenuItem::Kind::Check) {
      // Set before the handler is connected: setting it activates the item.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
    }
    // Submenus return before the accelerator and the handler are attached, so opening one sends no
    // event.
    if (item.item_kind() == MenuItem::Kind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      if (accels) gtk_menu_set_accel_group(GTK_MENU(submenu), accels);
      // The top level is depth 1, so levels up to 16 are filled. A submenu item on level 16 still
      // gets a menu, but an empty one, which also ends any endless nesting.
      if (depth < MAX_MENU_DEPTH) fill(GTK_MENU_SHELL(submenu), item, depth + 1);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      return widget;
    }
    if (item.accelerator && accels) {
      // The key press emits the same "activate" signal as a click, so both end in activate_cb.
      gtk_widget_add_accelerator(widget, "activate", accels, item.accelerator->key,
                                 static_cast<GdkModifierType>(item.accelerator->modifiers), GTK_ACCEL_VISIBLE);
    }
    auto* activation = new Activation{&app, shared, window_label};
    g_signal_connect_data(widget, "activate", G_CALLBACK(activate_cb), activation, free_activation_cb,
                          GConnectFlags{});
    return widget;
  }
};

void destroy_child_cb(GtkWidget* child, gpointer) { gtk_widget_destroy(child); }

// Runs once from the idle loop and drops the reference that popup_deactivate_cb took to keep the
// pointer valid until now.
gboolean destroy_popup_cb(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

void popup_deactivate_cb(GtkMenuShell* menu, gpointer) {
  // The activated item's handler runs after this; the menu goes once it is done.
  g_idle_add(destroy_popup_cb, g_object_ref(menu));
}

}  // namespace

MenuBars::~MenuBars() = default;

// Brings one window's bar in line with the models. Calling it again is harmless: the bar and its
// accelerator group are reused and only the items are replaced.
void MenuBars::show(WebViewWindow& window, Bar& bar) {
  GtkWidget* box = window.content_box();
  if (!box) return;
  // A copy of the pointer, so the menu stays alive for the whole rebuild.
  std::shared_ptr<Menu> menu = bar.own ? bar.own : app_menu_;
  if (!menu) {
    if (bar.widget) gtk_widget_destroy(bar.widget);
    bar.widget = nullptr;
    return;
  }
  if (!bar.accels) {
    bar.accels = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window.gtk_window()), bar.accels);
    g_object_unref(bar.accels);  // the window holds it
  }
  if (!bar.widget) {
    bar.widget = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(box), bar.widget, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), bar.widget, 0);
  } else {
    // Only the children go; the bar itself keeps its place at the top of the box. Destroying an
    // item also frees its Activation.
    gtk_container_foreach(GTK_CONTAINER(bar.widget), destroy_child_cb, nullptr);
  }
  Builder builder{app_, window.label(), bar.accels};
  builder.fill(GTK_MENU_SHELL(bar.widget), *menu, 1);
  gtk_widget_show(bar.widget);
}

void MenuBars::set_window_menu(WebViewWindow& window, std::shared_ptr<Menu> menu) {
  Bar& bar = bars_[window.label()];
  // Stored before showing, so the choice is kept even if the window has no content box yet.
  bar.own = std::move(menu);
  show(window, bar);
}

void MenuBars::set_app_menu(std::shared_ptr<Menu> menu) {
  app_menu_ = std::move(menu);
  // Windows with their own menu are visited too, but show prefers that menu and just rebuilds it.
  for (auto& window : app_.windows()) window_created(*static_cast<WebViewWindow*>(window.get()));
}

void MenuBars::window_created(WebViewWindow& window) {
  auto found = bars_.find(window.label());
  if (found == bars_.end()) {
    if (!app_menu_) return;
    found = bars_.emplace(window.label(), Bar{}).first;
  }
  show(window, found->second);
}

void MenuBars::window_gone(std::string_view label) {
  auto found = bars_.find(label);
  // Forgets the record and its share of the menu only; the widgets belong to the window and are
  // not touched here.
  if (found != bars_.end()) bars_.erase(found);
}

void MenuBars::refresh() {
  for (auto& [label, bar] : bars_) {
    auto window = app_.find_window(label);
    if (window && window->gtk_window()) show(*window, bar);
  }
}

Result<void> MenuBars::popup(WebViewWindow& window, const Menu& menu, std::optional<PopupPosition> at) {
  GtkWidget* view = GTK_WIDGET(window.web_view());
  GtkWidget* top = window.gtk_window();
  GdkWindow* native = top ? gtk_widget_get_window(top) : nullptr;
  if (!view || !native || !gtk_widget_get_mapped(view)) {
    return fail("window `" + window.label() + "` is not shown: the menu cannot pop up");
  }
  GtkWidget* popup = gtk_menu_new();
  // Its own accelerator group: the pop-up shows the keys, the window's bar keeps their use.
  GtkAccelGroup* accels = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(popup), accels);
  Builder builder{app_, window.label(), accels};
  builder.fill(GTK_MENU_SHELL(popup), menu, 1);
  g_object_unref(accels);
  gtk_menu_attach_to_widget(GTK_MENU(popup), view, nullptr);
  // The pop-up cleans itself up: closing it by a choice or by a dismissal emits "deactivate".
  g_signal_connect(popup, "deactivate", G_CALLBACK(popup_deactivate_cb), nullptr);

  // The menu needs an event to take the pointer grab from; a page call has none, so make one.
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(native));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free releases the event's window, so the event needs a reference of its own.
  trigger->button.window = GDK_WINDOW(g_object_ref(native));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = 0;
  if (pointer) gdk_event_set_device(trigger, pointer);
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // The position is the page's, from the web view's corner, below any menu bar.
    int x = 0, y = 0;
    // Converts from the view to the whole window. With only a 30 pixel bar above the view, a page
    // y of 20.6 rounds to 21 and becomes 51.
    gtk_widget_translate_coordinates(view, top, static_cast<int>(std::lround(at->x)),
                                     static_cast<int>(std::lround(at->y)), &x, &y);
    rect.x = x;
    rect.y = y;
  } else if (pointer) {
    gdk_window_get_device_position(native, pointer, &rect.x, &rect.y, nullptr);
  }
  gtk_menu_popup_at_rect(GTK_MENU(popup), native, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  // Without the grab GTK leaves the menu hidden, and "deactivate" will not come to clean it up, so
  // it is destroyed here.
  if (!gtk_widget_get_visible(popup)) {
    gtk_widget_destroy(popup);
    return fail("the menu could not pop up: another grab holds the pointer");
  }
  return {};
}

}  // namespace shell
