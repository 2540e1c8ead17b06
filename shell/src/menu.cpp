/*
 * Turns the text forms of shortcuts, roles and item kinds into values, and walks and frees trees
 * of menu items. parse_accelerator splits its text at each "+", giving the leading parts to
 * modifier_named and the last to key_named. Role and kind names are looked up in constant tables
 * that serve both directions and match case exactly, while accelerator parts are matched without
 * regard to case. Both tree walks keep their own pending list instead of recursing.
 */
#include "menu.h"

#include <gdk/gdk.h>

#include <array>
#include <cctype>
#include <unordered_set>
#include <utility>

namespace shell {

namespace {

// The cast matters: std::tolower is undefined for negative values, which a plain char above 0x7F
// can be.
std::string lowered(std::string_view text) {
  std::string low(text);
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return low;
}

struct NamedRole {
  std::string_view name;
  MenuRole role;
  std::string_view text;
};

// MenuRole::None has no entry, so no name gives it and its default text is empty.
constexpr std::array<NamedRole, 11> ROLES{{
    {"undo", MenuRole::Undo, "Undo"},
    {"redo", MenuRole::Redo, "Redo"},
    {"cut", MenuRole::Cut, "Cut"},
    {"copy", MenuRole::Copy, "Copy"},
    {"paste", MenuRole::Paste, "Paste"},
    {"select_all", MenuRole::SelectAll, "Select All"},
    {"close_window", MenuRole::CloseWindow, "Close Window"},
    {"minimize", MenuRole::Minimize, "Minimize"},
    {"maximize", MenuRole::Maximize, "Maximize"},
    {"fullscreen", MenuRole::Fullscreen, "Toggle Full Screen"},
    {"quit", MenuRole::Quit, "Quit"},
}};

constexpr std::array<std::pair<std::string_view, MenuItem::Kind>, 6> KINDS{{
    {"normal", MenuItem::Kind::Normal},
    {"check", MenuItem::Kind::Check},
    {"separator", MenuItem::Kind::Separator},
    {"submenu", MenuItem::Kind::Submenu},
    {"icon", MenuItem::Kind::Icon},
    {"predefined", MenuItem::Kind::Predefined},
}};

// Key names page authors write, in GDK's spelling.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> KEY_NAMES{{
    {"enter", "Return"}, {"return", "Return"}, {"esc", "Escape"}, {"escape", "Escape"},
    {"space", "space"}, {"tab", "Tab"}, {"backspace", "BackSpace"}, {"delete", "Delete"},
    {"insert", "Insert"}, {"home", "Home"}, {"end", "End"}, {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"}, {"up", "Up"}, {"down", "Down"}, {"left", "Left"}, {"right", "Right"},
}};

// Expects lower-case input. "cmdorctrl" means Control here, while "cmd" alone means Super.
std::optional<unsigned> modifier_named(std::string_view low) {
  if (low == "ctrl" || low == "control" || low == "cmdorctrl" || low == "commandorcontrol") return GDK_CONTROL_MASK;
  if (low == "shift") return GDK_SHIFT_MASK;
  if (low == "alt" || low == "option") return GDK_MOD1_MASK;
  if (low == "super" || low == "meta" || low == "cmd" || low == "command") return GDK_SUPER_MASK;
  return std::nullopt;
}

std::optional<unsigned> key_named(std::string_view key) {
  if (key.size() == 1) {
    auto c = static_cast<unsigned char>(key[0]);
    // Takes printable ASCII without the space, which has to be spelled "space".
    if (c < 0x21 || c > 0x7e) return std::nullopt;
    if (c == '+') return GDK_KEY_plus;
    // Lower-cased so that "Ctrl+S" and "Ctrl+s" give the same key; Shift counts only when it is
    // named as a modifier.
    return gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c)));
  }
  std::string low = lowered(key);
  if (low == "plus") return GDK_KEY_plus;
  if (low == "minus") return GDK_KEY_minus;
  for (auto& [name, gdk] : KEY_NAMES) {
    if (low == name) return gdk_keyval_from_name(std::string(gdk).c_str());
  }
  if (low.size() >= 2 && low.size() <= 3 && low[0] == 'f') {
    int number = 0;
    for (std::size_t i = 1; i < low.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(low[i]))) return std::nullopt;
      number = number * 10 + (low[i] - '0');
    }
    // The F key values are consecutive, so "F12" gives GDK_KEY_F1 + 11. Checking the first digit
    // refuses "F0" and padded forms such as "F05".
    if (number >= 1 && number <= 24 && low[1] != '0') return GDK_KEY_F1 + static_cast<unsigned>(number - 1);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  auto invalid = [&] { return fail("invalid accelerator `" + std::string(text) + "`"); };
  Accelerator accelerator;
  accelerator.text = std::string(text);
  std::string_view rest = text;
  for (;;) {
    // A "+" right at the end is the key itself ("Ctrl++").
    std::size_t plus = rest.size() > 1 ? rest.find('+') : std::string_view::npos;
    // For "Ctrl++" the first pass removes "Ctrl+" and leaves "+", whose size of 1 ends the loop.
    // "Ctrl+" leaves an empty key, which key_named refuses.
    if (plus == std::string_view::npos) break;
    auto modifier = modifier_named(lowered(rest.substr(0, plus)));
    if (!modifier) return invalid();
    // Naming a modifier twice changes nothing: "Ctrl+Ctrl+S" equals "Ctrl+S".
    accelerator.modifiers |= *modifier;
    rest.remove_prefix(plus + 1);
  }
  auto key = key_named(rest);
  // GDK returns GDK_KEY_VoidSymbol for a key name it does not know.
  if (!key || *key == GDK_KEY_VoidSymbol || *key == 0) return invalid();
  accelerator.key = *key;
  return accelerator;
}

MenuContainer::~MenuContainer() {
  // With A holding B holding C, A's children move to `pending` before A is released, so each
  // destructor finds an empty list and the depth of the calls stays constant.
  std::vector<std::shared_ptr<MenuItem>> pending = std::move(items_);
  while (!pending.empty()) {
    std::shared_ptr<MenuItem> item = std::move(pending.back());
    pending.pop_back();
    // The last holder takes the children over, so the item goes with no items of its own.
    if (item.use_count() == 1) {
      for (auto& child : item->items_) pending.push_back(std::move(child));
      item->items_.clear();
    }
  }
}

bool MenuContainer::holds(const MenuContainer* container) const {
  // Submenus may be shared, so the walk keeps what it saw: each container is looked at once.
  std::vector<const MenuContainer*> pending{this};
  std::unordered_set<const MenuContainer*> seen{this};
  while (!pending.empty()) {
    const MenuContainer* next = pending.back();
    pending.pop_back();
    if (next == container) return true;
    for (const auto& item : next->items_) {
      // Only submenu items are followed. Marking an item as seen before it is queued also ends the
      // walk if submenus form a cycle.
      if (item->item_kind() == MenuItem::Kind::Submenu && seen.insert(item.get()).second) pending.push_back(item.get());
    }
  }
  return false;
}

std::optional<MenuRole> menu_role_named(std::string_view name) {
  for (const auto& entry : ROLES) {
    if (entry.name == name) return entry.role;
  }
  return std::nullopt;
}

std::string_view default_text_of(MenuRole role) {
  for (const auto& entry : ROLES) {
    if (entry.role == role) return entry.text;
  }
  return "";
}

std::optional<MenuItem::Kind> menu_item_kind_named(std::string_view name) {
  for (const auto& [text, kind] : KINDS) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

std::string_view name_of(MenuItem::Kind kind) {
  for (const auto& [text, entry] : KINDS) {
    if (entry == kind) return text;
  }
  return "";
}

}  // namespace shell
