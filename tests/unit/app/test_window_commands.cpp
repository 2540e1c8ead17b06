#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "main/window_commands.h"

namespace velka {
namespace {

TEST(WindowLabel, KeepsAsciiLettersDigitsDashAndUnderscoreInOrder) {
  struct Case {
    std::optional<std::string> given;
    std::string label;
  };
  const Case cases[] = {
      {std::nullopt, "velka-game"},
      {std::string(), "velka-game"},
      {std::string("   "), "velka-game"},
      {std::string("!?/.,;: "), "velka-game"},
      {std::string("velka-battle-7"), "velka-battle-7"},
      {std::string("a_b-C9"), "a_b-C9"},
      {std::string("Ab 1/c\xc3\xa9\xc3\xa8!d2.e"), "Ab1cd2e"},
      {std::string("\xd9\x88\xd9\x84\xda\xa9\xd8\xa7x\xd9\xa1"), "x"},  // Persian letters and digit dropped
      {std::string("main"), "main"},
      {std::string(60, 'q'), std::string(48, 'q')},
      {std::string(47, 'a') + " !b" + "cdef", std::string(47, 'a') + "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_window_label(c.given), c.label) << (c.given ? *c.given : "<absent>");
  }
}

TEST(WindowSize, DefaultsOnlyWhenAbsentAndClampsBothEnds) {
  struct Case {
    std::optional<double> given;
    double fallback, low, high, expected;
  };
  const Case cases[] = {
      {std::nullopt, 1280, 320, 7680, 1280},
      {100.0, 1280, 320, 7680, 320},
      {10000.0, 1280, 320, 7680, 7680},
      {320.0, 1280, 320, 7680, 320},
      {7680.0, 1280, 320, 7680, 7680},
      {500.0, 800, 240, 4320, 500},
      {0.0, 800, 240, 4320, 240},
      {-5.0, 800, 360, 4320, 360},
      {1024.5, 1280, 480, 7680, 1024.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(sized_or(c.given, c.fallback, c.low, c.high), c.expected);
  }
}

TEST(WindowTitle, DefaultIsThePlatformNameInPersian) {
  EXPECT_EQ(DEFAULT_WINDOW_TITLE, "\xd9\x88\xd9\x84\xda\xa9\xd8\xa7");
}

}  // namespace
}  // namespace velka
