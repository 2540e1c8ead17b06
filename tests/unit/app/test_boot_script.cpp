/*
 * Checks the script text that windows run at start: quoted values assigned to window globals,
 * followed by the bridge script. The quoting is tested by itself first, since the second-window
 * test builds its expected text with q_quote. The embedded bridge script is then compared with its
 * source file and searched for the platform domain.
 */
#include "main/boot_script.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <velka/settings.h>

namespace {

using velka::DESKTOP_BRIDGE_SCRIPT;
using velka::q_quote;

TEST(QQuote, EscapesQuotesControlsAndInvisibleCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Expected values are raw strings, so a backslash in them is a character of the output. Explicit
  // lengths (7 and 3) keep embedded NULs, which a plain C string would cut off. Literals are split
  // before letters such as "b" because a hex escape would otherwise swallow them as further
  // digits.
  const Case cases[] = {
      {"", R"("")"},
      {"plain https://app.velka.ir/x?a=1", R"("plain https://app.velka.ir/x?a=1")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\", R"("C:\\dir\\")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {std::string("\0" "7\0", 3), R"("\u{0}7\0")"},  // not the octal escape "\07"
      {"\x07\x1f\x7f", R"("\u{7}\u{1f}\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},                           // NEL, a C1 control
      {"a\xE2\x80\x8E" "b", R"("a\u{200e}b")"},              // LEFT-TO-RIGHT MARK, Cf
      {"e\xCC\x81", R"("e\u{301}")"},                        // COMBINING ACUTE ACCENT
      {"\xD9\x85\xE2\x80\x8C\xDB\x8C", R"("م\u{200c}ی")"},   // ZWNJ between Persian letters
      {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", R"("سلام")"},
      {"\xD9\x8B", R"("\u{64b}")"},                          // FATHATAN, a Persian mark
      {"\xEF\xBE\x9E", R"("\u{ff9e}")"},                     // Grapheme_Extend though not a mark
      {"a b", R"("a b")"},
      {"a\xC2\xA0" "b", R"("a\u{a0}b")"},                    // NO-BREAK SPACE
      {"\xE3\x80\x80", R"("\u{3000}")"},                     // IDEOGRAPHIC SPACE
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u{2028}\u{2029}")"}, // line and paragraph separators
      {"\xEF\xBB\xBF", R"("\u{feff}")"},
      {"\xEE\x80\x80", R"("\u{e000}")"},                     // private use
      {"\xCD\xB8", R"("\u{378}")"},                          // unassigned
      {"\xF3\xA0\x80\x81", R"("\u{e0001}")"},                // LANGUAGE TAG, Cf
      {"\xF4\x8F\xBF\xBF", R"("\u{10ffff}")"},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},          // emoji stays
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
      {"bad\xFF" "byte", "\"bad\xEF\xBF\xBD" "byte\""},      // malformed UTF-8
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(q_quote(c.in), c.out) << c.in;
}

// The quotes inside the address must arrive escaped: ?q="x" becomes ?q=\"x\" in the script. Both
// assignments stand before the bridge script, so the globals are set by the time it runs.
TEST(BootScript, MainWindowCarriesStartAddressAndBootLanguage) {
  const std::string script =
      velka::window_boot_script_main("https://app.velka.ir/app/dbconsole?q=\"x\"", "fa");
  const std::string expected = std::string("window.__VQ_PANEL_URL=\"https://app.velka.ir/app/dbconsole?q=\\\"x\\\"\";\n") +
                               "window.__VQ_BOOT_LANG=\"fa\";\n" + std::string(DESKTOP_BRIDGE_SCRIPT);
  EXPECT_EQ(script, expected);
}

TEST(BootScript, SecondWindowCarriesTheBuiltInPanelAddressOnly) {
  const std::string expected = std::string("window.__VQ_PANEL_URL=") + q_quote(velka::PANEL_ADDRESS) + ";\n" +
                               std::string(DESKTOP_BRIDGE_SCRIPT);
  EXPECT_EQ(velka::window_boot_script_second(), expected);
  // Goes beyond the comparison above: the bridge script is part of this text, so it must not
  // mention the name either.
  EXPECT_EQ(velka::window_boot_script_second().find("__VQ_BOOT_LANG"), std::string::npos);
}

TEST(BootScript, EmbedsTheBridgeScriptFile) {
  // Opened in binary mode so that the bytes are compared without any newline conversion.
  std::ifstream file(std::string(TEST_SOURCE_DIR) + "/scripts/desktop-bridge.js", std::ios::binary);
  ASSERT_TRUE(file);
  std::ostringstream text;
  text << file.rdbuf();
  // With the build's domain written in.
  std::string expected = text.str();
  const std::string marker = "@PLATFORM_DOMAIN@";
  auto at = expected.find(marker);
  ASSERT_NE(at, std::string::npos);
  // Replaces just the first marker. If the file gained a second one, the expected text would keep
  // it and the comparison would show whether the build treats it the same way.
  expected.replace(at, marker.size(), velka::PLATFORM_DOMAIN);
  EXPECT_EQ(expected, DESKTOP_BRIDGE_SCRIPT);
}

// Reads the domain back from the script's text. The marker ends with the opening quote, so the
// value runs from there to the next quote.
TEST(BootScript, BridgeScriptTrustsThePlatformDomain) {
  const std::string_view marker = "var PLATFORM_DOMAIN = \"";
  const auto at = DESKTOP_BRIDGE_SCRIPT.find(marker);
  ASSERT_NE(at, std::string_view::npos);
  const auto start = at + marker.size();
  const auto end = DESKTOP_BRIDGE_SCRIPT.find('"', start);
  ASSERT_NE(end, std::string_view::npos);
  EXPECT_EQ(DESKTOP_BRIDGE_SCRIPT.substr(start, end - start), velka::PLATFORM_DOMAIN);
  // A later `var` of the same name with another value would override the first, so no second
  // declaration may follow.
  EXPECT_EQ(DESKTOP_BRIDGE_SCRIPT.find(marker, end), std::string_view::npos);
}

}  // namespace
