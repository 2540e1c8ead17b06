/*
 * Checks how accelerator text becomes a key and a modifier mask, and how menu containers tell
 * whether another one lies below them. Accepted and refused texts run through the parser from
 * tables, the refused ones compared by their full message. The containment test links a few
 * submenus by hand.
 */
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <memory>

#include "../../../shell/src/menu.h"

namespace {

TEST(ShellMenu, AcceleratorsReadAsPageAuthorsWriteThem) {
  struct Case {
    const char* text;
    unsigned key;
    unsigned modifiers;
  };
  // Letters give the lower-case key whatever their case, with or without Shift. In `Ctrl++` the
  // first plus separates and the second is the key.
  const Case good[] = {
      {"Ctrl+S", GDK_KEY_s, GDK_CONTROL_MASK},
      {"CmdOrCtrl+Shift+s", GDK_KEY_s, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"alt+F4", GDK_KEY_F4, GDK_MOD1_MASK},
      {"F24", GDK_KEY_F24, 0},
      {"Super+Enter", GDK_KEY_Return, GDK_SUPER_MASK},
      {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Shift+PageDown", GDK_KEY_Page_Down, GDK_SHIFT_MASK},
      {"Ctrl+1", GDK_KEY_1, GDK_CONTROL_MASK},
      {"Ctrl+Alt+Delete", GDK_KEY_Delete, GDK_CONTROL_MASK | GDK_MOD1_MASK},
  };
  for (const auto& c : good) {
    auto parsed = shell::parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed.value().key, c.key) << c.text;
    EXPECT_EQ(parsed.value().modifiers, c.modifiers) << c.text;
  }
  // Function keys run from F1 to F24 without leading zeros, and a modifier alone is not enough.
  for (const char* bad : {"", "Ctrl+", "Hyper+S", "Ctrl+SS", "F0", "F25", "F01", "Ctrl+\xc3\xa9", "Ctrl+ "}) {
    auto parsed = shell::parse_accelerator(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error(), std::string("invalid accelerator `") + bad + "`");
  }
}

TEST(ShellMenu, ContainersKnowWhatLiesBelowThemThroughSharedSubmenus) {
  using Kind = shell::MenuItem::Kind;
  auto top = std::make_shared<shell::Menu>();
  auto a = std::make_shared<shell::MenuItem>(Kind::Submenu);
  auto b = std::make_shared<shell::MenuItem>(Kind::Submenu);
  auto leaf = std::make_shared<shell::MenuItem>(Kind::Normal);
  top->items() = {a, b};
  // `b` hangs twice under `a` and once under `top`, so the walk meets it by several routes.
  a->items() = {b, b};
  b->items() = {leaf};
  EXPECT_TRUE(top->holds(b.get()));
  // A container counts as holding itself.
  EXPECT_TRUE(a->holds(a.get()));
  EXPECT_TRUE(a->holds(b.get()));
  EXPECT_FALSE(b->holds(a.get()));
  EXPECT_FALSE(leaf->holds(b.get()));
}

}  // namespace
