// Menus and their items as pages build them: a model, shown by menu bars and pop-ups that
// are rebuilt from it whenever it changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"
#include "resource_table.h"

namespace shell {

struct Accelerator {
  unsigned key = 0;        // a GDK key value
  unsigned modifiers = 0;  // GdkModifierType bits
  std::string text;        // as the page gave it
};

// "Ctrl+Shift+S", "CmdOrCtrl+Q", "Alt+F4", "F5": modifiers and one key joined by "+".
Result<Accelerator> parse_accelerator(std::string_view text);

class MenuItem;

// Anything that holds items in order: a menu, or a submenu item.
class MenuContainer {
 public:
  MenuContainer() = default;
  MenuContainer(const MenuContainer&) = delete;
  MenuContainer& operator=(const MenuContainer&) = delete;
  // Frees a chain of submenus of any length without a call per level.
  virtual ~MenuContainer();
  std::vector<std::shared_ptr<MenuItem>>& items() { return items_; }
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  // Whether `container` is this one or lies anywhere below it.
  bool holds(const MenuContainer* container) const;

 private:
  std::vector<std::shared_ptr<MenuItem>> items_;
};

class Menu final : public Resource, public MenuContainer {
 public:
  std::string_view kind() const override { return "a menu"; }
};

// What a predefined item does when activated; its text comes with the role.
enum class MenuRole { None, Undo, Redo, Cut, Copy, Paste, SelectAll, CloseWindow, Minimize, Maximize, Fullscreen, Quit };
std::optional<MenuRole> menu_role_named(std::string_view name);
std::string_view default_text_of(MenuRole role);

class MenuItem final : public Resource, public MenuContainer {
 public:
  enum class Kind { Normal, Check, Separator, Submenu, Icon, Predefined };
  explicit MenuItem(Kind kind) : kind_(kind) {}
  std::string_view kind() const override { return "a menu item"; }
  Kind item_kind() const { return kind_; }
  bool has_text() const { return kind_ != Kind::Separator; }

  std::string id;  // what the activation event carries; the number as text when not given
  std::string text;
  bool enabled = true;
  bool checked = false;                     // check items
  std::optional<Accelerator> accelerator;   // not for separators and submenus
  std::shared_ptr<const Image> icon;        // icon items
  MenuRole role = MenuRole::None;           // predefined items

 private:
  Kind kind_;
};

std::optional<MenuItem::Kind> menu_item_kind_named(std::string_view name);
std::string_view name_of(MenuItem::Kind kind);

}  // namespace shell
