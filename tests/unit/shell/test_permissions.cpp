// The shell's permission groups and the expansion of permission references.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "shell/core_commands.h"
#include "shell/permissions.h"

namespace {

using shell::core_permission_manifests;
using shell::expand_permission;

TEST(CorePermissions, GroupsHoldOneAllowAndOneDenyPerCommandWithTheirDefaults) {
  struct Row {
    const char* key;
    std::size_t permissions;
    std::size_t defaults;
  };
  // Each command yields an allow and a deny permission, so core:app's 30 permissions stand for 15
  // commands. The umbrella row "core" holds no permissions itself, and its 9 defaults refer to the
  // other nine groups.
  const Row rows[] = {
      {"core", 0, 9},           {"core:app", 30, 8},    {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22},  {"core:path", 16, 8},
      {"core:resources", 2, 1}, {"core:tray", 24, 12},  {"core:webview", 36, 4},
      {"core:window", 156, 28},
  };
  const shell::PermissionCatalogue catalogue = core_permission_manifests();
  ASSERT_EQ(catalogue.size(), std::size(rows));
  std::size_t total = 0, defaults = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const auto manifest = catalogue.find(row.key);
    ASSERT_NE(manifest, catalogue.end());
    EXPECT_EQ(manifest->second.permissions.size(), row.permissions);
    ASSERT_TRUE(manifest->second.default_list.has_value());
    EXPECT_EQ(manifest->second.default_list->identifier, "default");
    EXPECT_EQ(manifest->second.default_list->description, "");
    EXPECT_EQ(manifest->second.default_list->permissions.size(), row.defaults);
    EXPECT_TRUE(manifest->second.named_lists.empty());
    EXPECT_FALSE(manifest->second.global_scope_schema.has_value());
    total += row.permissions;
    // The umbrella is left out because its entries name group defaults, not commands. The rest add
    // up to 92, the number of commands the expansion test below expects.
    if (std::string(row.key) != "core") defaults += row.defaults;
    for (const auto& [identifier, entry] : manifest->second.permissions) {
      EXPECT_EQ(identifier, entry.identifier);
      EXPECT_FALSE(entry.description || entry.scope_allowed || entry.scope_denied ||
                   entry.platforms || entry.version);
      // Exactly one command in the two lists together means that an entry either allows or denies,
      // and covers a single command.
      EXPECT_EQ(entry.commands_allowed.size() + entry.commands_denied.size(), 1u) << identifier;
    }
  }
  EXPECT_EQ(total, 326u);
  EXPECT_EQ(defaults, 92u);
}

TEST(CorePermissions, UmbrellaDefaultNamesTheGroupDefaultsInOrder) {
  const shell::PermissionCatalogue catalogue = core_permission_manifests();
  // The reference points into the catalogue, so the catalogue has to be a named local that
  // outlives it.
  const auto& list = catalogue.at(shell::CORE_UMBRELLA_KEY).default_list->permissions;
  const std::vector<std::string> expected = {
      "core:path:default", "core:event:default",     "core:window:default",
      "core:webview:default", "core:app:default",    "core:image:default",
      "core:resources:default", "core:menu:default", "core:tray:default"};
  // Comparing vectors checks the order as well as the content. The expansion test depends on it
  // when it looks at the first and last command.
  EXPECT_EQ(list, expected);
}

TEST(CorePermissions, PermissionIdentifiersFollowTheCommandName) {
  const shell::PermissionCatalogue catalogue = core_permission_manifests();
  const auto& window = catalogue.at("core:window");
  // Underscores in the command name become hyphens in the identifier: inner_size is found under
  // allow-inner-size, while the command inside keeps its underscore and prefix.
  const auto& allow = window.permissions.at("allow-inner-size");
  EXPECT_EQ(allow.commands_allowed, std::vector<std::string>{"shell:window.inner_size"});
  EXPECT_TRUE(allow.commands_denied.empty());
  const auto& deny = window.permissions.at("deny-set-size");
  EXPECT_TRUE(deny.commands_allowed.empty());
  EXPECT_EQ(deny.commands_denied, std::vector<std::string>{"shell:window.set_size"});
  const auto& webview_defaults = catalogue.at("core:webview").default_list->permissions;
  EXPECT_EQ(webview_defaults,
            (std::vector<std::string>{"allow-list", "allow-position", "allow-size",
                                      "allow-internal-toggle-devtools"}));
}

TEST(ExpandPermission, CoreDefaultReachesTheNinetyTwoDefaultCommands) {
  const shell::PermissionCatalogue catalogue = core_permission_manifests();
  const shell::ExpandedPermissions expanded =
      expand_permission(catalogue, shell::CORE_DEFAULT_SET, "__app-acl__");
  EXPECT_TRUE(expanded.denied.empty());
  ASSERT_EQ(expanded.allowed.size(), 92u);
  // The set has as many members as the vector, which proves that no command is reached twice.
  const std::set<std::string> unique(expanded.allowed.begin(), expanded.allowed.end());
  EXPECT_EQ(unique.size(), 92u);
  // Group order of the umbrella list: paths come first, the tray last.
  EXPECT_EQ(expanded.allowed.front(), "shell:path.resolve_directory");
  EXPECT_EQ(expanded.allowed.back(), "shell:tray.set_show_menu_on_left_click");
  // The expected set is rebuilt from the in_default flags, so it follows changes to the command
  // table. The literal 92 does not, and must be adjusted by hand.
  std::set<std::string> expected;
  for (const auto& group : shell::core::CORE_GROUPS) {
    for (const auto& command : group.commands) {
      if (command.in_default) expected.emplace(command.name);
    }
  }
  EXPECT_EQ(unique, expected);
  EXPECT_FALSE(unique.count("shell:window.set_size"));
  EXPECT_FALSE(unique.count("shell:webview.create"));
}

TEST(ExpandPermission, ResolvesQualifiedBareAndUnknownReferences) {
  shell::PermissionCatalogue catalogue = core_permission_manifests();
  shell::PermissionManifest own;
  // The initialisers are positional: identifier, description, allowed commands, denied commands,
  // then fields left empty. Swapping the third and fourth would turn an allow into a deny.
  shell::PermissionEntry allow{"allow-x", std::nullopt, {"x"}, {}, {}, {}, {}, {}};
  shell::PermissionEntry deny{"deny-x", std::nullopt, {}, {"x"}, {}, {}, {}, {}};
  own.permissions.emplace("allow-x", allow);
  own.permissions.emplace("deny-x", deny);
  catalogue.emplace("own", own);

  struct Row {
    const char* reference;
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
  };
  // A bare name is looked up in "own". A qualified one splits at its last colon, so
  // "core:window:allow-title" means permission "allow-title" in manifest "core:window". References
  // that resolve to nothing expand to two empty lists instead of an error.
  const Row rows[] = {
      {"allow-x", {"x"}, {}},
      {"deny-x", {}, {"x"}},
      {"own:allow-x", {"x"}, {}},
      {"core:window:allow-title", {"shell:window.title"}, {}},
      {"core:window:deny-close", {}, {"shell:window.close"}},
      {"core:event:default",
       {"shell:event.listen", "shell:event.unlisten", "shell:event.emit", "shell:event.emit_to"},
       {}},
      {"allow-missing", {}, {}},
      {"nowhere:allow-x", {}, {}},
      {"own:default", {}, {}},  // no default list
      {"", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reference);
    const auto expanded = expand_permission(catalogue, row.reference, "own");
    EXPECT_EQ(expanded.allowed, row.allowed);
    EXPECT_EQ(expanded.denied, row.denied);
  }
}

TEST(CoreCommands, NamesAreUniqueAndCarryTheirGroup) {
  // The views refer to the names in the command table, so no strings are copied.
  std::set<std::string_view> names;
  for (const auto& group : shell::core::CORE_GROUPS) {
    EXPECT_EQ(group.manifest_key, "core:" + std::string(group.key));
    const std::string prefix = "shell:" + std::string(group.key) + ".";
    for (const auto& command : group.commands) {
      EXPECT_TRUE(command.name.starts_with(prefix)) << command.name;
      // insert() reports false in second when the name is already present, which catches
      // duplicates across groups too.
      EXPECT_TRUE(names.insert(command.name).second) << command.name;
    }
  }
  // With an allow and a deny each, 163 commands give the 326 permissions counted in the first
  // test.
  EXPECT_EQ(names.size(), 163u);
  EXPECT_EQ(shell::core::command_suffix("shell:window.inner_size"), "inner_size");
}

}  // namespace
