#include "main/boot_script.h"

namespace velka {

std::string q_quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string window_boot_script_main(std::string_view panel_address, std::string_view boot_language) {
  return "window.__VQ_PANEL_URL=" + q_quote(panel_address) + ";\nwindow.__VQ_BOOT_LANG=" +
         q_quote(boot_language) + ";\n" + std::string(DESKTOP_BRIDGE_SCRIPT);
}

std::string window_boot_script_second() { return std::string(DESKTOP_BRIDGE_SCRIPT); }

}  // namespace velka
