/*
 * Checks the table that gives resources numbers per owner, and how long the objects behind those
 * numbers live. Lookups and closes need both the owner's name and the number. An object may be
 * held by a table entry, by a menu that contains it or by a plain shared pointer, so the tests
 * drop these one at a time and watch weak pointers and the live count.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../../../shell/src/image.h"
#include "../../../shell/src/menu.h"
#include "../../../shell/src/resource_table.h"

namespace {

using Kind = shell::MenuItem::Kind;

std::shared_ptr<shell::Image> tiny() { return std::make_shared<shell::Image>(1, 1, std::vector<std::uint8_t>(4)); }

TEST(ShellResourceTable, EntriesBelongToOneOwnerAndGoWithIt) {
  shell::ResourceTable table;
  auto image = table.add("main", tiny());
  auto other = table.add("second", tiny());
  EXPECT_NE(image, other);
  EXPECT_TRUE(table.find("main", image));
  const std::string unknown = " not found (closed, never made, or another window's)";
  struct Case {
    const char* owner;
    shell::ResourceId rid;
  };
  // Another owner's number, number 0 and an unknown owner all give the same message as a closed
  // entry.
  for (const Case& c : {Case{"second", image}, Case{"main", other}, Case{"main", 0}, Case{"nobody", image}}) {
    auto found = table.find(c.owner, c.rid);
    ASSERT_FALSE(found) << c.owner << " " << c.rid;
    EXPECT_EQ(found.error(), "resource id " + std::to_string(c.rid) + unknown);
  }
  // The last argument is the wording for the expected kind, which ends up in the error text.
  auto wrong = table.find_as<shell::Menu>("main", image, "a menu");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "resource id " + std::to_string(image) + " is an image, not a menu");

  EXPECT_TRUE(table.close("main", image));
  auto again = table.close("main", image);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "resource id " + std::to_string(image) + unknown);
  // Numbers are not given out twice.
  EXPECT_GT(table.add("main", tiny()), other);
}

TEST(ShellResourceTable, ObjectsLiveWhileAnythingHoldsThemAndNoLonger) {
  shell::ResourceTable table;
  auto icon = tiny();
  auto item = std::make_shared<shell::MenuItem>(Kind::Icon);
  item->icon = icon;
  auto menu = std::make_shared<shell::Menu>();
  menu->items().push_back(item);
  table.add("second", icon);
  auto item_rid = table.add("second", item);
  table.add("second", menu);
  std::weak_ptr<shell::Image> icon_alive = icon;
  std::weak_ptr<shell::Menu> menu_alive = menu;
  // From here only the table's entries and the menu's own links keep the three objects alive.
  icon.reset();
  item.reset();
  menu.reset();
  EXPECT_EQ(table.live_objects(), 3u);

  // The image's and the item's entries are closed: the menu still holds both.
  EXPECT_TRUE(table.close("second", item_rid));
  // The icon was added just before the item, so its number is one lower.
  EXPECT_TRUE(table.close("second", item_rid - 1));
  EXPECT_EQ(table.live_objects(), 3u);
  // A window showing the menu keeps it after its owner is gone.
  std::shared_ptr<shell::Menu> shown = menu_alive.lock();
  table.release_owner("second");
  EXPECT_EQ(table.entries(), 0u);
  EXPECT_EQ(table.live_objects(), 3u);
  shown.reset();
  EXPECT_TRUE(icon_alive.expired());
  EXPECT_EQ(table.live_objects(), 0u);
}

TEST(ShellResourceTable, AListedItemGetsItsOwnNumberBack) {
  shell::ResourceTable table;
  auto item = std::make_shared<shell::MenuItem>(Kind::Normal);
  auto rid = table.add("main", item);
  ASSERT_TRUE(table.close("main", rid));
  // Listing the item again after its entry was closed must bring back the old number, which the
  // lookup with `rid` proves.
  table.keep("main", item);
  auto found = table.find("main", rid);
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value().get(), item.get());
}

TEST(ShellResourceTable, AVeryLongChainOfSubmenusIsFreedWithoutDeepCalls) {
  std::weak_ptr<shell::MenuItem> deepest;
  {
    auto top = std::make_shared<shell::Menu>();
    // Each submenu is owned only by its parent, so dropping `top` at the end of the block frees
    // the whole chain. Destructors nested a million deep would overrun an ordinary thread stack.
    shell::MenuContainer* at = top.get();
    for (int i = 0; i < 1'000'000; ++i) {
      auto sub = std::make_shared<shell::MenuItem>(Kind::Submenu);
      at->items().push_back(sub);
      at = sub.get();
      if (i == 999'999) deepest = sub;
    }
  }
  EXPECT_TRUE(deepest.expired());
}

}  // namespace
