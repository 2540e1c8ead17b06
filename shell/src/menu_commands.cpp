// The menu group: menus and items are entries of the resource table; every change shows at
// once wherever a menu is shown.
#include <array>

#include "builtin_commands.h"
#include "menu.h"
#include "menu_bars.h"
#include "quoting.h"
#include "resource_args.h"

namespace shell {

namespace {

constexpr std::string_view ITEM = "a menu item";

// Has three outcomes: an error for a value that is not a boolean, an empty optional for a key that
// is absent or null, and otherwise the flag. Callers test the Result first and the optional
// second.
Result<std::optional<bool>> optional_flag(const Invoke& call, std::string_view key) {
  auto found = args::member(call, key);
  if (!found) return Error{found.error()};
  if (!found.value() || found.value()->is_null()) return std::optional<bool>();
  if (!found.value()->is_boolean()) return args::invalid_arg(call, key, "a boolean", *found.value());
  return std::optional<bool>(found.value()->get<bool>());
}

// For commands that cannot do without the flag: an explicit null is reported as a missing key,
// just like an absent one.
Result<bool> flag(const Invoke& call, std::string_view key) {
  auto value = optional_flag(call, key);
  if (!value) return Error{value.error()};
  if (!value.value()) return args::missing_key(call, key);
  return *value.value();
}

// Gives null both when the call has no window and when its window is not a web view window, so
// callers must test the result before use.
WebViewWindow* calling_window(const Invoke& call) {
  return call.window ? dynamic_cast<WebViewWindow*>(call.window.get()) : nullptr;
}

// The page's view of an item, shared by menu_get and menu_items. Separators carry no "text" or
// "enabled", and "checked" appears on check items alone, so a page must not count on those keys.
Json describe(const MenuItem& item) {
  Json described{{"rid", item.rid()}, {"id", item.id}, {"kind", name_of(item.item_kind())}};
  if (item.has_text()) {
    described["text"] = item.text;
    described["enabled"] = item.enabled;
  }
  if (item.item_kind() == MenuItem::Kind::Check) described["checked"] = item.checked;
  return described;
}

// A menu, or an item that holds items (a submenu), under `key`.
Result<std::shared_ptr<MenuContainer>> container_arg(Application& app, const Invoke& call, std::string_view key) {
  // Looked up as a plain Resource because two unrelated answers are acceptable; the casts below
  // decide which one it is.
  auto found = args::resource<Resource>(app, call, key, "a menu");
  if (!found) return Error{found.error()};
  if (auto menu = std::dynamic_pointer_cast<Menu>(found.value())) return std::shared_ptr<MenuContainer>(menu);
  auto item = std::dynamic_pointer_cast<MenuItem>(found.value());
  // Every MenuItem converts to MenuContainer, whatever its kind. This test is what keeps children
  // out of normal, check and other items that would never show them.
  if (item && item->item_kind() == MenuItem::Kind::Submenu) return std::shared_ptr<MenuContainer>(item);
  return fail("resource id " + std::to_string(found.value()->rid()) + " is " + std::string(found.value()->kind()) +
              ", not a menu or submenu");
}

Result<std::shared_ptr<MenuItem>> item_arg(Application& app, const Invoke& call, std::string_view key) {
  return args::resource<MenuItem>(app, call, key, ITEM);
}

// The items under `key`, all of them the caller's, none of them holding `into`.
Result<std::vector<std::shared_ptr<MenuItem>>> items_for(Application& app, const Invoke& call, std::string_view key,
                                                         const MenuContainer* into) {
  auto who = args::owner(call);
  if (!who) return Error{who.error()};
  // All or nothing: the first number that fails ends the command before the caller has touched any
  // list. Order is kept, and this loop does not drop repeats.
  auto numbers = args::count_list(call, key);
  if (!numbers) return Error{numbers.error()};
  std::vector<std::shared_ptr<MenuItem>> items;
  for (auto rid : numbers.value()) {
    auto item = app.resources().find_as<MenuItem>(who.value(), rid, ITEM);
    if (!item) return Error{item.error()};
    // Keeps the menu graph free of cycles, since the builder follows submenus recursively.
    // menu_new passes null for `into`, because a container that does not exist yet cannot be held
    // by anything.
    if (into && item.value()->holds(into)) {
      return fail("menu item " + std::to_string(rid) + " cannot go into itself or into a submenu of its own");
    }
    items.push_back(item.value());
  }
  return items;
}

// Creates a menu or an item, depending on "kind", and answers with its resource number. Arguments
// are checked before the resource is added, so a rejected call leaves no entry behind in the
// table.
void menu_new(Application& app, Invoke& call) {
  auto who = args::owner(call);
  if (!who) return call.responder.reject(who.error());
  auto kind_name = args::optional_text(call, "kind");
  if (!kind_name) return call.responder.reject(kind_name.error());
  auto id = args::optional_text(call, "id");
  if (!id) return call.responder.reject(id.error());
  auto text = args::optional_text(call, "text");
  if (!text) return call.responder.reject(text.error());
  auto enabled = optional_flag(call, "enabled");
  if (!enabled) return call.responder.reject(enabled.error());
  auto checked = optional_flag(call, "checked");
  if (!checked) return call.responder.reject(checked.error());
  auto accelerator_text = args::optional_text(call, "accelerator");
  if (!accelerator_text) return call.responder.reject(accelerator_text.error());
  auto role_name = args::optional_text(call, "role");
  if (!role_name) return call.responder.reject(role_name.error());
  auto listed = args::member(call, "items");
  if (!listed) return call.responder.reject(listed.error());

  // Without a kind the call makes a whole menu, not an item.
  const std::string kind = kind_name.value().value_or("menu");
  std::vector<std::shared_ptr<MenuItem>> children;
  // The list is resolved for every kind, so a bad number rejects the call even where children are
  // not used. Only menus and submenus take the children over.
  if (listed.value() && !listed.value()->is_null()) {
    auto found = items_for(app, call, "items", nullptr);
    if (!found) return call.responder.reject(found.error());
    children = std::move(found).value();
  }
  // A menu has only its items; id, text, role and the flags are read above but have no effect on
  // it.
  if (kind == "menu") {
    auto menu = std::make_shared<Menu>();
    menu->items() = std::move(children);
    return call.responder.resolve(app.resources().add(who.value(), menu));
  }
  auto item_kind = menu_item_kind_named(kind);
  if (!item_kind) {
    return call.responder.reject("unknown menu kind " + backticked(kind) +
                                 ": expected menu, normal, check, separator, submenu, icon or predefined");
  }
  auto item = std::make_shared<MenuItem>(*item_kind);
  if (*item_kind == MenuItem::Kind::Predefined) {
    // The role is required for predefined items alone; given for another kind, it is ignored.
    if (!role_name.value()) return call.responder.reject(args::missing_key(call, "role").text);
    auto role = menu_role_named(*role_name.value());
    if (!role) {
      return call.responder.reject("unknown menu role " + backticked(*role_name.value()) +
                                   ": expected undo, redo, cut, copy, paste, select_all, close_window, minimize, "
                                   "maximize, fullscreen or quit");
    }
    item->role = *role;
    item->text = std::string(default_text_of(*role));
  }
  // Comes after the role's default text so that the page's own text wins: role "copy" with text
  // "Duplicate" shows "Duplicate" and still copies.
  if (text.value()) item->text = *text.value();
  item->enabled = enabled.value().value_or(true);
  item->checked = checked.value().value_or(false);
  // For separators and submenus a given accelerator is dropped without being parsed, so even a
  // malformed one is accepted there. menu_set_accelerator, by contrast, rejects both kinds.
  if (accelerator_text.value() && item->has_text() && *item_kind != MenuItem::Kind::Submenu) {
    auto accelerator = parse_accelerator(*accelerator_text.value());
    if (!accelerator) return call.responder.reject(accelerator.error());
    item->accelerator = std::move(accelerator).value();
  }
  if (*item_kind == MenuItem::Kind::Icon) {
    auto icon = args::member(call, "icon");
    if (icon.value() && !icon.value()->is_null()) {
      auto image = args::resource<Image>(app, call, "icon", "an image");
      if (!image) return call.responder.reject(image.error());
      item->icon = image.value();
    }
  }
  if (*item_kind == MenuItem::Kind::Submenu) item->items() = std::move(children);
  ResourceId rid = app.resources().add(who.value(), item);
  // The fallback id is the resource number, known only once the item has been added: an item
  // entered as 12 without an id gets the id "12". Menu events carry this id.
  item->id = id.value().value_or(std::to_string(rid));
  call.responder.resolve(rid);
}

// File, Edit, View and Window, with the items a desktop user looks for there.
void menu_create_default(Application& app, Invoke& call) {
  auto who = args::owner(call);
  if (!who) return call.responder.reject(who.error());
  // Enters an item into the table under the caller and gives it its number as id if it has none,
  // the same fallback as in menu_new.
  auto enter = [&](std::shared_ptr<MenuItem> item) {
    ResourceId rid = app.resources().add(who.value(), item);
    if (item->id.empty()) item->id = std::to_string(rid);
    return item;
  };
  auto submenu = [&](std::string text, std::initializer_list<MenuRole> roles) {
    auto sub = enter(std::make_shared<MenuItem>(MenuItem::Kind::Submenu));
    sub->text = std::move(text);
    // MenuRole::None in a list stands for a separator. The File list therefore gives a close item,
    // a separator and a quit item.
    for (MenuRole role : roles) {
      auto item = enter(std::make_shared<MenuItem>(role == MenuRole::None ? MenuItem::Kind::Separator
                                                                          : MenuItem::Kind::Predefined));
      item->role = role;
      item->text = std::string(default_text_of(role));
      sub->items().push_back(item);
    }
    return sub;
  };
  auto menu = std::make_shared<Menu>();
  // The braces are evaluated left to right, and each submenu is entered before its own items. That
  // makes 18 items (4 submenus and 14 entries), followed by the menu itself. Only the menu's
  // number is returned; the page reaches the rest through menu_items or menu_get.
  menu->items() = {
      submenu("File", {MenuRole::CloseWindow, MenuRole::None, MenuRole::Quit}),
      submenu("Edit", {MenuRole::Undo, MenuRole::Redo, MenuRole::None, MenuRole::Cut, MenuRole::Copy, MenuRole::Paste,
                       MenuRole::None, MenuRole::SelectAll}),
      submenu("View", {MenuRole::Fullscreen}),
      submenu("Window", {MenuRole::Minimize, MenuRole::Maximize}),
  };
  call.responder.resolve(app.resources().add(who.value(), menu));
}

// Searches the direct children only, not nested submenus. Ids need not be unique: the first match
// in menu order wins, and no match answers null rather than an error.
void menu_get(Application& app, Invoke& call) {
  auto container = container_arg(app, call, "rid");
  if (!container) return call.responder.reject(container.error());
  auto id = args::text(call, "id");
  if (!id) return call.responder.reject(id.error());
  for (const auto& item : container.value()->items()) {
    if (item->id == id.value()) {
      // Done before describing the item, so that the number in the answer is one the page can use.
      app.resources().keep(call.webview_label, item);
      return call.responder.resolve(describe(*item));
    }
  }
  call.responder.resolve(nullptr);
}

void menu_items(Application& app, Invoke& call) {
  auto container = container_arg(app, call, "rid");
  if (!container) return call.responder.reject(container.error());
  Json all = Json::array();
  for (const auto& item : container.value()->items()) {
    // An item the page closed is still in the menu: listing it gives the page its number back.
    app.resources().keep(call.webview_label, item);
    all.push_back(describe(*item));
  }
  call.responder.resolve(std::move(all));
}

// The common last step of commands that alter a menu or item already made. Bars are rebuilt before
// the answer goes out, so a page that waits for it finds them up to date. A pop-up that is already
// open keeps its old widgets.
void changed(Application& app, Invoke& call, Json answer = nullptr) {
  app.menu_bars().refresh();
  call.responder.resolve(std::move(answer));
}

// One body for append and prepend. The new items keep their own order either way: adding c, d to
// a, b gives a, b, c, d at the end and c, d, a, b at the start.
template <bool AtStart>
void menu_add(Application& app, Invoke& call) {
  auto container = container_arg(app, call, "rid");
  if (!container) return call.responder.reject(container.error());
  // Passing the container lets items_for refuse an item that already holds it. This must come
  // before the insertion, because afterwards the cycle would exist.
  auto items = items_for(app, call, "items", container.value().get());
  if (!items) return call.responder.reject(items.error());
  auto& list = container.value()->items();
  list.insert(AtStart ? list.begin() : list.end(), items.value().begin(), items.value().end());
  changed(app, call);
}

void menu_insert(Application& app, Invoke& call) {
  auto container = container_arg(app, call, "rid");
  if (!container) return call.responder.reject(container.error());
  auto position = args::required_count(call, "position");
  if (!position) return call.responder.reject(position.error());
  auto items = items_for(app, call, "items", container.value().get());
  if (!items) return call.responder.reject(items.error());
  auto& list = container.value()->items();
  // A position equal to the size is allowed and appends. With 3 items, 0 to 3 are accepted and 4
  // is rejected. The check precedes the insertion, since an iterator past the end would be
  // undefined behaviour.
  if (position.value() > list.size()) {
    return call.responder.reject("position " + std::to_string(position.value()) + " is past the end of the menu (" +
                                 std::to_string(list.size()) + " items)");
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position.value()), items.value().begin(), items.value().end());
  changed(app, call);
}

void menu_remove(Application& app, Invoke& call) {
  auto container = container_arg(app, call, "rid");
  if (!container) return call.responder.reject(container.error());
  auto item = item_arg(app, call, "item");
  if (!item) return call.responder.reject(item.error());
  auto& list = container.value()->items();
  // Compares pointers, so it finds this very item and not one with an equal id. If the menu lists
  // the item twice, only the first occurrence is removed per call.
  auto found = std::find(list.begin(), list.end(), item.value());
  if (found == list.end()) {
    return call.responder.reject("menu item " + std::to_string(item.value()->rid()) + " is not in menu " +
                                 std::to_string(std::dynamic_pointer_cast<Resource>(container.value())->rid()));
  }
  list.erase(found);
  changed(app, call);
}

void menu_remove_at(Application& app, Invoke& call) {
  auto container = container_arg(app, call, "rid");
  if (!container) return call.responder.reject(container.error());
  auto position = args::required_count(call, "position");
  if (!position) return call.responder.reject(position.error());
  auto& list = container.value()->items();
  // Stricter than in menu_insert, because an item must exist at the position: with 3 items, 0 to 2
  // are valid, and an empty menu rejects every position.
  if (position.value() >= list.size()) {
    return call.responder.reject("no menu item at position " + std::to_string(position.value()) + " (" +
                                 std::to_string(list.size()) + " items)");
  }
  // Held by a copy of the pointer, not a reference into the list: the list may own the last share,
  // and erasing would then destroy the item before it is handed back.
  auto item = list[position.value()];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(position.value()));
  // The answer is the removed item's number, so the item is kept in the table for the page;
  // otherwise it could vanish when this function returns.
  app.resources().keep(call.webview_label, item);
  changed(app, call, item->rid());
}

void menu_popup(Application& app, Invoke& call) {
  auto container = container_arg(app, call, "rid");
  if (!container) return call.responder.reject(container.error());
  auto x = args::optional_number(call, "x");
  if (!x) return call.responder.reject(x.error());
  auto y = args::optional_number(call, "y");
  if (!y) return call.responder.reject(y.error());
  // Both coordinates or neither. With x alone the error names "y", and with y alone it names "x".
  // With neither, the menu opens at the pointer.
  if (x.value().has_value() != y.value().has_value()) {
    return call.responder.reject(args::missing_key(call, x.value() ? "y" : "x").text);
  }
  std::optional<PopupPosition> at;
  if (x.value()) at = PopupPosition{*x.value(), *y.value()};
  auto* window = calling_window(call);
  if (!window) return call.responder.reject(args::owner(call).error());
  // A pop-up shows a copy of the items; a plain container for the builder.
  Menu shown;
  // The copy is shallow: the items and their submenus are shared with the original. It may live on
  // the stack because popup builds all widgets before returning, and their handlers refer to the
  // items, not to this menu.
  shown.items() = container.value()->items();
  auto opened = app.menu_bars().popup(*window, shown, at);
  if (!opened) return call.responder.reject(opened.error());
  // Answers once the menu is open, without waiting for a choice. What the user picks arrives
  // separately as MENU_EVENT.
  call.responder.resolve(nullptr);
}

// The menu under `rid`, or none for an explicit null (the place is emptied).
Result<std::shared_ptr<Menu>> menu_or_none(Application& app, const Invoke& call) {
  auto given = args::member(call, "rid");
  if (!given) return Error{given.error()};
  // An absent key is an error while null is a deliberate request to clear, so a forgotten argument
  // cannot remove a menu. Submenus are not accepted here, only whole menus.
  if (!given.value()) return args::missing_key(call, "rid");
  if (given.value()->is_null()) return std::shared_ptr<Menu>();
  return args::resource<Menu>(app, call, "rid", "a menu");
}

void menu_set_as_app_menu(Application& app, Invoke& call) {
  if (auto who = args::owner(call); !who) return call.responder.reject(who.error());
  auto menu = menu_or_none(app, call);
  if (!menu) return call.responder.reject(menu.error());
  // MenuBars stores a shared pointer, so the menu stays on show even if the page later closes its
  // resource.
  app.menu_bars().set_app_menu(std::move(menu).value());
  call.responder.resolve(nullptr);
}

void menu_set_as_window_menu(Application& app, Invoke& call) {
  auto* window = calling_window(call);
  if (!window) return call.responder.reject(args::owner(call).error());
  auto menu = menu_or_none(app, call);
  if (!menu) return call.responder.reject(menu.error());
  // Affects the calling window alone. A null menu removes its own one, and the application's menu
  // takes its place if there is one.
  app.menu_bars().set_window_menu(*window, std::move(menu).value());
  call.responder.resolve(nullptr);
}

// An item that has text: every kind but separators.
Result<std::shared_ptr<MenuItem>> text_item(Application& app, const Invoke& call) {
  auto item = item_arg(app, call, "rid");
  if (!item) return item;
  if (!item.value()->has_text()) {
    return fail("menu item " + std::to_string(item.value()->rid()) + " is a separator: it has no text or state");
  }
  return item;
}

// Guards the commands on the checked state. Other kinds have the field too, but neither the
// widgets nor describe use it there.
Result<std::shared_ptr<MenuItem>> check_item(Application& app, const Invoke& call) {
  auto item = item_arg(app, call, "rid");
  if (!item) return item;
  if (item.value()->item_kind() != MenuItem::Kind::Check) {
    return fail("menu item " + std::to_string(item.value()->rid()) + " is not a check item");
  }
  return item;
}

void menu_text(Application& app, Invoke& call) {
  auto item = text_item(app, call);
  if (!item) return call.responder.reject(item.error());
  call.responder.resolve(item.value()->text);
}

void menu_set_text(Application& app, Invoke& call) {
  auto item = text_item(app, call);
  if (!item) return call.responder.reject(item.error());
  auto text = args::text(call, "text");
  if (!text) return call.responder.reject(text.error());
  // Changes the model only; the new label appears because changed rebuilds the bars from it. The
  // id stays as it was, even if it matched the old text.
  item.value()->text = std::move(text).value();
  changed(app, call);
}

void menu_is_enabled(Application& app, Invoke& call) {
  auto item = text_item(app, call);
  if (!item) return call.responder.reject(item.error());
  call.responder.resolve(item.value()->enabled);
}

void menu_set_enabled(Application& app, Invoke& call) {
  auto item = text_item(app, call);
  if (!item) return call.responder.reject(item.error());
  auto enabled = flag(call, "enabled");
  if (!enabled) return call.responder.reject(enabled.error());
  // Works in two ways: rebuilt widgets are greyed out, and activate_cb tests the flag again for
  // widgets built before the change.
  item.value()->enabled = enabled.value();
  changed(app, call);
}

void menu_is_checked(Application& app, Invoke& call) {
  auto item = check_item(app, call);
  if (!item) return call.responder.reject(item.error());
  // Includes the user's own clicks, since activate_cb writes the new state back into the item.
  call.responder.resolve(item.value()->checked);
}

void menu_set_checked(Application& app, Invoke& call) {
  auto item = check_item(app, call);
  if (!item) return call.responder.reject(item.error());
  auto checked = flag(call, "checked");
  if (!checked) return call.responder.reject(checked.error());
  // The page gets no MENU_EVENT for this change: the builder sets the check mark before it
  // connects the handler.
  item.value()->checked = checked.value();
  changed(app, call);
}

void menu_set_accelerator(Application& app, Invoke& call) {
  auto item = text_item(app, call);
  if (!item) return call.responder.reject(item.error());
  if (item.value()->item_kind() == MenuItem::Kind::Submenu) {
    return call.responder.reject("menu item " + std::to_string(item.value()->rid()) + " is a submenu: it has no accelerator");
  }
  auto text = args::member(call, "accelerator");
  if (!text) return call.responder.reject(text.error());
  // As in menu_or_none, a missing key is an error and null clears the value, here the shortcut.
  if (!text.value()) return call.responder.reject(args::missing_key(call, "accelerator").text);
  if (text.value()->is_null()) {
    item.value()->accelerator.reset();
    return changed(app, call);
  }
  auto given = args::text(call, "accelerator");
  if (!given) return call.responder.reject(given.error());
  // Parsed into a local first, so a text that cannot be parsed leaves the previous shortcut in
  // force.
  auto accelerator = parse_accelerator(given.value());
  if (!accelerator) return call.responder.reject(accelerator.error());
  item.value()->accelerator = std::move(accelerator).value();
  changed(app, call);
}

void menu_set_icon(Application& app, Invoke& call) {
  auto item = item_arg(app, call, "rid");
  if (!item) return call.responder.reject(item.error());
  if (item.value()->item_kind() != MenuItem::Kind::Icon) {
    return call.responder.reject("menu item " + std::to_string(item.value()->rid()) + " is not an icon item");
  }
  auto icon = args::member(call, "icon");
  if (!icon) return call.responder.reject(icon.error());
  if (!icon.value()) return call.responder.reject(args::missing_key(call, "icon").text);
  if (icon.value()->is_null()) {
    // Without an image the item stays an icon item but is drawn as plain text until a new image is
    // set.
    item.value()->icon.reset();
    return changed(app, call);
  }
  auto image = args::resource<Image>(app, call, "icon", "an image");
  if (!image) return call.responder.reject(image.error());
  item.value()->icon = image.value();
  changed(app, call);
}

// Menu roles of another desktop system (its window list and help menus): this desktop has no
// such places, so a submenu is accepted and nothing changes.
void menu_role_of_another_desktop(Application& app, Invoke& call) {
  auto container = container_arg(app, call, "rid");
  if (!container) return call.responder.reject(container.error());
  // container_arg lets whole menus through as well, so they are turned away here and only submenus
  // remain.
  if (std::dynamic_pointer_cast<Menu>(container.value())) {
    return call.responder.reject("resource id " + std::to_string(std::dynamic_pointer_cast<Resource>(container.value())->rid()) +
                                 " is a menu, not a submenu");
  }
  call.responder.resolve(nullptr);
}

// The size is part of the type and must follow the list: too many entries do not compile, while
// too few leave blank ones at the end. Append and prepend are two instances of one template, and
// the last two names share a handler.
constexpr std::array<NamedBuiltin, 22> MENU_BUILTINS{{
    {"shell:menu.new", menu_new},
    {"shell:menu.create_default", menu_create_default},
    {"shell:menu.get", menu_get},
    {"shell:menu.items", menu_items},
    {"shell:menu.append", menu_add<false>},
    {"shell:menu.prepend", menu_add<true>},
    {"shell:menu.insert", menu_insert},
    {"shell:menu.remove", menu_remove},
    {"shell:menu.remove_at", menu_remove_at},
    {"shell:menu.popup", menu_popup},
    {"shell:menu.set_as_app_menu", menu_set_as_app_menu},
    {"shell:menu.set_as_window_menu", menu_set_as_window_menu},
    {"shell:menu.text", menu_text},
    {"shell:menu.set_text", menu_set_text},
    {"shell:menu.is_enabled", menu_is_enabled},
    {"shell:menu.set_enabled", menu_set_enabled},
    {"shell:menu.is_checked", menu_is_checked},
    {"shell:menu.set_checked", menu_set_checked},
    {"shell:menu.set_accelerator", menu_set_accelerator},
    {"shell:menu.set_icon", menu_set_icon},
    {"shell:menu.set_as_window_list_menu", menu_role_of_another_desktop},
    {"shell:menu.set_as_help_menu", menu_role_of_another_desktop},
}};

}  // namespace

// The span points into a constant with static storage, so it stays valid for the whole run of the
// program.
std::span<const NamedBuiltin> menu_builtins() { return MENU_BUILTINS; }

}  // namespace shell
