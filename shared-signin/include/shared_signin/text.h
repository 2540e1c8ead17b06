// Small text helpers shared by the sign-in code.
#pragma once

#include <string_view>

namespace shared_signin {

// Strips characters with the Unicode White_Space property from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view utf8);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

}  // namespace shared_signin
