// The compiled-in application context: identity, catalogue, resolved capability, icon, assets.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "velka/app_context.h"
#include "velka/settings.h"

namespace {

const shell::Context& context() {
  static const shell::Context built = velka::generated_context().value();
  return built;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::string> OWN_COMMANDS = {
    "tavo_devtools",       "tavo_private_window",   "tavo_set_options",
    "tts_available",       "tts_speak",             "tts_stop",
    "velka_app_ready",     "velka_gate_open",       "velka_gate_show",
    "velka_open_app_window", "velka_open_window",   "velka_signin_forget",
    "velka_signin_forget_here", "velka_signin_mint", "velka_signin_share",
    "velka_signin_state",  "velka_update_begin",    "velka_update_chunk",
    "velka_update_install", "velka_window_ctl"};

TEST(AppContext, IdentityAndPackage) {
  const shell::Context& c = context();
  EXPECT_EQ(c.settings.product_name, "Velka-dbconsole");
  EXPECT_EQ(c.settings.version, "1.1.0");
  EXPECT_EQ(c.settings.identifier, "io.velka.desktop.dbconsole");
  EXPECT_EQ(c.settings.frontend_dist, "../dist-stub");
  EXPECT_TRUE(c.settings.global_script_interface);
  const std::vector<std::string> names = {"32x32.png", "128x128.png", "128x128@2x.png",
                                          "icon.png", "icon.ico"};
  ASSERT_EQ(c.settings.icons.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(c.settings.icons[i],
              std::string(TEST_SOURCE_DIR) + "/desktop-icons/" + names[i]);
  }
  EXPECT_EQ(c.package.name, "Velka-dbconsole");
  EXPECT_EQ(c.package.version.major, 1u);
  EXPECT_EQ(c.package.version.minor, 1u);
  EXPECT_EQ(c.package.version.patch, 0u);
  EXPECT_EQ(c.package.version.pre_release, "");
  EXPECT_EQ(c.package.version.build, "");
  EXPECT_EQ(c.package.authors, "Velka");
  EXPECT_EQ(c.package.description, "Velka desktop standalone \u2014 dbconsole");
  EXPECT_EQ(c.package.description.size(), 38u);
  EXPECT_EQ(c.package.package_name, "velka_dbconsole");
}

TEST(AppContext, CatalogueHoldsElevenManifestsAndTheOwnFortyInByteOrder) {
  const shell::PermissionCatalogue& catalogue = context().permissions;
  std::vector<std::string> keys;
  std::size_t total = 0;
  for (const auto& [key, manifest] : catalogue) {
    keys.push_back(key);
    total += manifest.permissions.size();
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event",
                                            "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview",
                                            "core:window"}));
  EXPECT_EQ(total, 366u);

  const shell::PermissionManifest& own = catalogue.at("__app-acl__");
  EXPECT_FALSE(own.default_list.has_value());
  EXPECT_TRUE(own.named_lists.empty());
  EXPECT_FALSE(own.global_scope_schema.has_value());
  std::vector<std::string> identifiers;
  for (const auto& [identifier, entry] : own.permissions) identifiers.push_back(identifier);
  std::vector<std::string> expected;
  for (const char* kind : {"allow-", "deny-"}) {
    for (std::string command : OWN_COMMANDS) {
      std::replace(command.begin(), command.end(), '_', '-');
      expected.push_back(kind + command);
    }
  }
  EXPECT_EQ(identifiers, expected);
  const auto forget = std::find(identifiers.begin(), identifiers.end(), "allow-velka-signin-forget");
  ASSERT_NE(forget, identifiers.end());
  EXPECT_EQ(*std::next(forget), "allow-velka-signin-forget-here");

  // Every command has exactly its two permissions and no other entry names it.
  for (const std::string& command : OWN_COMMANDS) {
    int allows = 0, denies = 0;
    for (const auto& [identifier, entry] : own.permissions) {
      allows += static_cast<int>(std::count(entry.commands_allowed.begin(),
                                            entry.commands_allowed.end(), command));
      denies += static_cast<int>(std::count(entry.commands_denied.begin(),
                                            entry.commands_denied.end(), command));
    }
    EXPECT_EQ(allows, 1) << command;
    EXPECT_EQ(denies, 1) << command;
  }
}

TEST(AppContext, OwnPermissionLookups) {
  const auto& own = context().permissions.at("__app-acl__");
  const auto& allow = own.permissions.at("allow-velka-open-window");
  EXPECT_EQ(allow.commands_allowed, std::vector<std::string>{"velka_open_window"});
  EXPECT_TRUE(allow.commands_denied.empty());
  const auto& deny = own.permissions.at("deny-velka-open-window");
  EXPECT_TRUE(deny.commands_allowed.empty());
  EXPECT_EQ(deny.commands_denied, std::vector<std::string>{"velka_open_window"});
  EXPECT_TRUE(own.permissions.count("allow-tavo-devtools"));
  EXPECT_TRUE(own.permissions.count("deny-tavo-devtools"));
  EXPECT_FALSE(own.permissions.count("allow-velka_open_window"));
}

TEST(AppContext, ResolvedCapabilityGrantsOneHundredTwelveCommandsFourWaysEach) {
  const shell::Capability& capability = context().capability;
  EXPECT_TRUE(capability.denied.empty());
  EXPECT_TRUE(capability.command_scopes.empty());
  EXPECT_TRUE(capability.global_scopes.empty());
  EXPECT_TRUE(capability.own_manifest);
  ASSERT_EQ(capability.allowed.size(), 112u);
  std::size_t grants = 0;
  for (const auto& [command, list] : capability.allowed) {
    SCOPED_TRACE(command);
    ASSERT_EQ(list.size(), 4u);
    grants += list.size();
    EXPECT_TRUE(list[0].origin.local);
    EXPECT_FALSE(list[0].origin.remote.has_value());
    const std::vector<std::string> remotes = {velka::PLATFORM_ORIGIN, velka::SIBLING_SERVICE_ORIGIN,
                                              std::string("https://*.") + velka::PLATFORM_DOMAIN};
    for (std::size_t i = 1; i < 4; ++i) {
      EXPECT_FALSE(list[i].origin.local);
      ASSERT_TRUE(list[i].origin.remote.has_value());
      EXPECT_EQ(list[i].origin.remote->source(), remotes[i - 1]);
    }
    for (const shell::CommandGrant& grant : list) {
      EXPECT_FALSE(grant.scope.has_value());
      EXPECT_TRUE(grant.webviews.empty());
      ASSERT_EQ(grant.windows.size(), 3u);
      EXPECT_EQ(grant.windows[0].source(), "main");
      EXPECT_EQ(grant.windows[1].source(), "velka-battle-*");
      EXPECT_EQ(grant.windows[2].source(), "private-*");
    }
  }
  EXPECT_EQ(grants, 448u);
  for (const std::string& command : OWN_COMMANDS) EXPECT_TRUE(capability.allowed.count(command));
  for (const char* core : {"shell:window.inner_size", "shell:window.internal_toggle_maximize",
                           "shell:event.listen", "shell:webview.internal_toggle_devtools",
                           "shell:tray.new", "shell:app.name"}) {
    EXPECT_TRUE(capability.allowed.count(core)) << core;
  }
  for (const char* core : {"shell:window.set_size", "shell:window.create", "shell:window.close",
                           "shell:webview.create", "shell:app.exit"}) {
    EXPECT_FALSE(capability.allowed.count(core)) << core;
  }
}

struct OriginCase {
  const char* name;
  shell::PageOrigin origin;
  int grants;  // admitting grants in the window "main"; 0: refused
};

TEST(AppContext, CheckByPageOrigin) {
  const OriginCase cases[] = {
      {"local page", {true, ""}, 1},
      {"app host", {false, "https://app.velka.ir/app/dbconsole?standalone=1&sv=1.1.0.12"}, 2},
      {"app host, path, query, fragment", {false, "https://app.velka.ir/a/b?c=d#e"}, 2},
      {"sibling", {false, "https://play.velka.ir/room/7"}, 2},
      {"deep sub-domain", {false, "https://a.b.velka.ir/x"}, 1},
      {"bare domain", {false, "https://velka.ir/"}, 0},
      {"plain http", {false, "http://app.velka.ir/app/dbconsole"}, 0},
      {"foreign host", {false, "https://evil.example/"}, 0},
      {"look-alike host", {false, "https://app.velka.ir.evil.example/"}, 0},
      {"other port", {false, "https://app.velka.ir:8443/app/dbconsole"}, 0},
      {"credentials", {false, "https://user:pw@app.velka.ir/"}, 0},
      {"blank page", {false, "about:blank"}, 0},
  };
  const shell::Capability& capability = context().capability;
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* command : {"tts_available", "shell:event.listen"}) {
      const auto result = shell::capability_check(capability, command, "main", "main", c.origin);
      if (c.grants == 0) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), std::string("Command ") + command + " not allowed by ACL");
      } else {
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(static_cast<int>(result.value().size()), c.grants);
      }
    }
  }
  // The local page is admitted by the local grant alone; the deep sub-domain by grant 4 alone.
  const auto local = shell::capability_check(capability, "velka_window_ctl", "main", "main",
                                             {true, ""});
  ASSERT_TRUE(local.ok());
  EXPECT_TRUE(local.value()[0]->origin.local);
  const auto deep = shell::capability_check(capability, "velka_window_ctl", "main", "main",
                                            {false, "https://a.b.velka.ir/"});
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(deep.value()[0]->origin.remote->source(), "https://*.velka.ir");
}

TEST(AppContext, CheckByWindowLabel) {
  const shell::Capability& capability = context().capability;
  const shell::PageOrigin app{false, "https://app.velka.ir/app/dbconsole"};
  struct Row {
    const char* label;
    bool admitted;
  };
  const Row rows[] = {
      {"main", true},           {"Main", false},          {"main2", false},
      {"velka-battle-", true},  {"velka-battle-x", true}, {"private-", true},
      {"private-x", true},      {"private", false},       {"Private-x", false},
      {"velka-game", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    for (const char* command : {"velka_gate_open", "tts_available", "shell:window.title"}) {
      for (const shell::PageOrigin& origin : {app, shell::PageOrigin{true, ""}}) {
        EXPECT_EQ(shell::capability_check(capability, command, row.label, row.label, origin).ok(),
                  row.admitted)
            << command;
      }
    }
  }
}

TEST(AppContext, CheckByCommand) {
  const shell::Capability& capability = context().capability;
  const shell::PageOrigin app{false, "https://app.velka.ir/"};
  for (const char* admitted : {"tavo_devtools", "tavo_private_window", "tavo_set_options",
                               "shell:tray.new", "shell:window.internal_toggle_maximize"}) {
    EXPECT_TRUE(shell::capability_check(capability, admitted, "main", "main", app).ok())
        << admitted;
  }
  for (const char* refused : {"shell:window.set_size", "shell:window.create", "TTS_AVAILABLE",
                              "tts_available ", "velka_gate", "unknown_command"}) {
    for (const shell::PageOrigin& origin : {app, shell::PageOrigin{true, ""}}) {
      const auto result = shell::capability_check(capability, refused, "main", "main", origin);
      ASSERT_FALSE(result.ok()) << refused;
      EXPECT_EQ(result.error(), std::string("Command ") + refused + " not allowed by ACL");
    }
  }
}

TEST(AppContext, DefaultWindowIconIsTheFirstIconDecoded) {
  const shell::Icon& icon = context().fallback_window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // The same file decoded independently.
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(
      (std::string(TEST_SOURCE_DIR) + "/desktop-icons/32x32.png").c_str(), &error);
  ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), 32);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < 32; ++y) {
    const std::vector<std::uint8_t> expected(pixels + y * stride, pixels + y * stride + 128);
    const std::vector<std::uint8_t> actual(icon.rgba.begin() + y * 128,
                                           icon.rgba.begin() + (y + 1) * 128);
    ASSERT_EQ(actual, expected) << "row " << y;
  }
  g_object_unref(pixbuf);
  // Kept in read-only data: two builds of the context point at the same bytes.
  auto again = velka::generated_context();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value().fallback_window_icon.rgba.data(), icon.rgba.data());
}

TEST(AppContext, AssetsAndGlobalScripts) {
  const shell::Context& c = context();
  ASSERT_EQ(c.assets.size(), 1u);
  const auto page = c.assets.find("/index.html");
  ASSERT_NE(page, c.assets.end());
  EXPECT_EQ(page->second.mime_type, "text/html");
  const std::string_view bytes = page->second.bytes;
  EXPECT_EQ(bytes.size(), 472u);
  EXPECT_EQ(bytes, read_file(std::string(TEST_SOURCE_DIR) + "/dist-stub/index.html"));
  EXPECT_TRUE(bytes.starts_with("<!doctype html>\n<!--"));
  EXPECT_TRUE(bytes.ends_with("-->\n<html><body></body></html>\n"));
  const auto comment_end = bytes.find("-->");
  EXPECT_EQ(comment_end + 3 - 16, 428u);
  EXPECT_EQ(bytes.find("<script"), std::string_view::npos);
  EXPECT_EQ(bytes.find("src="), std::string_view::npos);

  ASSERT_TRUE(c.global_scripts.has_value());
  ASSERT_EQ(c.global_scripts->size(), 1u);
  EXPECT_EQ(c.global_scripts->front(), shell::global_script_interface());
}

TEST(SemanticVersion, ParsesCoreWithOptionalPreReleaseAndBuild) {
  struct Row {
    const char* text;
    std::uint64_t major, minor, patch;
    const char* pre;
    const char* build;
  };
  const Row rows[] = {
      {"1.1.0", 1, 1, 0, "", ""},
      {"0.0.0", 0, 0, 0, "", ""},
      {"10.20.30-rc.1+build.5", 10, 20, 30, "rc.1", "build.5"},
      {"1.2.3+sha-abc", 1, 2, 3, "", "sha-abc"},
      {"1.2.3-alpha-2", 1, 2, 3, "alpha-2", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = velka::parse_semantic_version(row.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value().major, row.major);
    EXPECT_EQ(parsed.value().minor, row.minor);
    EXPECT_EQ(parsed.value().patch, row.patch);
    EXPECT_EQ(parsed.value().pre_release, row.pre);
    EXPECT_EQ(parsed.value().build, row.build);
  }
  for (const char* text : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "", "1.2.3-", "1.2.3+",
                           "1.2.3-01", "1.2.3-a..b", " 1.2.3", "-1.2.3", "1.2.3-a+b+c"}) {
    const auto parsed = velka::parse_semantic_version(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), std::string("invalid semantic version: ") + text);
  }
}

}  // namespace
