// Start-up decisions taken before the shell exists: the start address, the window title
// and the boot language handed to the panel page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velka {

// The environment variable as text; absent and non-UTF-8 values both read as absent.
std::optional<std::string> env_text(const char* name);

// True when `candidate` may become the start address: an https address on the panel's host.
bool is_acceptable_start_address(std::string_view candidate);

// The first argument after the program name when it is acceptable, exactly as typed;
// PANEL_ADDRESS otherwise. Later arguments are never read.
std::string start_address_from(const std::vector<std::string>& command_line);

// "Database Console" or its Persian form, by the locale variables of the environment.
std::string localized_title();

// The Persian test of one locale value such as "fa_IR.UTF-8".
bool is_persian_locale(std::string_view value);

// The Unicode full lower-case mapping of UTF-8 text, with the final-sigma rule.
std::string unicode_lower(std::string_view utf8);

// Empty, or the two-byte language of the first usable LC_ALL, LC_MESSAGES or LANG.
std::string boot_language();

inline constexpr std::string_view ENGLISH_TITLE = "Database Console";
inline constexpr std::string_view PERSIAN_TITLE =
    "\u0645\u06CC\u0632\u0650 \u0641\u0631\u0645\u0627\u0646\u0650 "
    "\u067E\u0627\u06CC\u06AF\u0627\u0647\u200C\u062F\u0627\u062F\u0647";

}  // namespace velka
