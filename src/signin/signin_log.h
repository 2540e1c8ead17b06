// The sign-in's lines on standard error: "[velka-signin] " + text + "\n" in one write, so that
// lines of concurrent threads and processes never interleave.
#pragma once

#include <string>
#include <string_view>

namespace velka {

inline constexpr std::string_view SIGNIN_LOG_PREFIX = "[velka-signin] ";

// The full line as it is written.
std::string signin_line(std::string_view text);

// Writes signin_line(text) to standard error; a failed write is ignored.
void write_signin_line(std::string_view text);

}  // namespace velka
