// The script every window's top frame runs at document start: the panel address (and the
// boot language for the main window) followed by the desktop bridge page script.
#pragma once

#include <string>
#include <string_view>

namespace velka {

// Generated from scripts/desktop-bridge.js by the build.
extern const std::string_view DESKTOP_BRIDGE_SCRIPT;

// A JavaScript double-quoted string literal of `text` that shows every invisible character
// as an escape.
std::string q_quote(std::string_view text);

std::string window_boot_script_main(std::string_view panel_address, std::string_view boot_language);
// __VQ_PANEL_URL is PANEL_ADDRESS as the URL parser writes it back.
std::string window_boot_script_second();

}  // namespace velka
