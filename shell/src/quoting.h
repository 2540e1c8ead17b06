// Names in the shell's error texts are written between backticks.
#pragma once

#include <string>
#include <string_view>

namespace shell {

inline std::string backticked(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '`').append(text).append(1, '`');
  return quoted;
}

}  // namespace shell
