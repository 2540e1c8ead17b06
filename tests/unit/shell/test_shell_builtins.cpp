#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../../../shell/src/builtin_commands.h"
#include "shell/core_commands.h"

namespace {

// The shell registers exactly the default-granted commands of every group but the tray,
// whose names answer not found.
TEST(ShellBuiltins, RegisteredNamesAreTheDefaultCommandsOfEightGroups) {
  auto names = shell::builtin_command_names();
  std::set<std::string_view> registered(names.begin(), names.end());
  std::set<std::string_view> expected;
  for (const auto& group : shell::core::CORE_GROUPS) {
    bool served = group.key != "tray";
    for (const auto& command : group.commands) {
      if (served && command.in_default) expected.insert(command.name);
    }
  }
  EXPECT_EQ(registered, expected);
  EXPECT_EQ(expected.size(), 8u + 4u + 28u + 4u + 8u + 1u + 5u + 22u);
}

}  // namespace
