// Where menus are shown: each window's menu bar above its web view (the window's own menu, else
// the application's menu) and pop-ups. The widgets are rebuilt from the menus whenever a page
// changes one, so a menu may be shown in several places at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "menu.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace shell {

class Application;
class WebViewWindow;

// A page listens for this event to learn that one of its window's menu items was activated;
// the payload is {"id": the item's id, "rid": its number} and, for check items, "checked".
inline constexpr std::string_view MENU_EVENT = "shell://menu";

struct PopupPosition {
  double x = 0;  // logical units from the web view's top-left corner
  double y = 0;
};

// Main thread only.
class MenuBars {
 public:
  explicit MenuBars(Application& app) : app_(app) {}
  ~MenuBars();
  MenuBars(const MenuBars&) = delete;
  MenuBars& operator=(const MenuBars&) = delete;

  // Null takes the window's own menu away; the application's menu then shows, if any.
  void set_window_menu(WebViewWindow& window, std::shared_ptr<Menu> menu);
  // On every window without a menu of its own, now and later.
  void set_app_menu(std::shared_ptr<Menu> menu);
  void window_created(WebViewWindow& window);
  void window_gone(std::string_view label);
  // A menu or item changed: every bar shows the menus as they are now.
  void refresh();
  // Opens `menu` over the window's web view, at the pointer when no position is given.
  Result<void> popup(WebViewWindow& window, const Menu& menu, std::optional<PopupPosition> at);

 private:
  struct Bar {
    GtkWidget* widget = nullptr;     // owned by the window's widget tree
    GtkAccelGroup* accels = nullptr;
    std::shared_ptr<Menu> own;
  };
  void show(WebViewWindow& window, Bar& bar);

  Application& app_;
  std::map<std::string, Bar, std::less<>> bars_;
  std::shared_ptr<Menu> app_menu_;
};

}  // namespace shell
