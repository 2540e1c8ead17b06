// The shell's built-in command groups: every core command name a page may send, by group,
// and whether the group's default permission list grants it.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace shell::core {

struct CoreCommand {
  std::string_view name;  // full name as pages send it: "shell:<group>.<command>"
  bool in_default;        // granted by the group's default list
};

struct CoreGroup {
  std::string_view key;           // "window"
  std::string_view manifest_key;  // "core:window"
  std::span<const CoreCommand> commands;
};

inline constexpr std::string_view COMMAND_PREFIX = "shell:";

// The part of a core command name after "shell:<group>.": "shell:window.inner_size" -> "inner_size".
constexpr std::string_view command_suffix(std::string_view name) {
  const auto dot = name.find('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

inline constexpr std::array<CoreCommand, 15> APP_COMMANDS{{
    {"shell:app.name", true},
    {"shell:app.version", true},
    {"shell:app.identifier", true},
    {"shell:app.shell_version", true},
    {"shell:app.bundle_type", true},
    {"shell:app.register_listener", true},
    {"shell:app.remove_listener", true},
    {"shell:app.supports_multiple_windows", true},
    {"shell:app.show", false},
    {"shell:app.hide", false},
    {"shell:app.set_theme", false},
    {"shell:app.exit", false},
    {"shell:app.restart", false},
    {"shell:app.default_window_icon", false},
    {"shell:app.set_dock_visibility", false},
}};

inline constexpr std::array<CoreCommand, 4> EVENT_COMMANDS{{
    {"shell:event.listen", true},
    {"shell:event.unlisten", true},
    {"shell:event.emit", true},
    {"shell:event.emit_to", true},
}};

inline constexpr std::array<CoreCommand, 5> IMAGE_COMMANDS{{
    {"shell:image.new", true},
    {"shell:image.from_bytes", true},
    {"shell:image.from_path", true},
    {"shell:image.rgba", true},
    {"shell:image.size", true},
}};

inline constexpr std::array<CoreCommand, 22> MENU_COMMANDS{{
    {"shell:menu.new", true},
    {"shell:menu.create_default", true},
    {"shell:menu.get", true},
    {"shell:menu.items", true},
    {"shell:menu.append", true},
    {"shell:menu.prepend", true},
    {"shell:menu.insert", true},
    {"shell:menu.remove", true},
    {"shell:menu.remove_at", true},
    {"shell:menu.popup", true},
    {"shell:menu.set_as_app_menu", true},
    {"shell:menu.set_as_window_menu", true},
    {"shell:menu.text", true},
    {"shell:menu.set_text", true},
    {"shell:menu.is_enabled", true},
    {"shell:menu.set_enabled", true},
    {"shell:menu.is_checked", true},
    {"shell:menu.set_checked", true},
    {"shell:menu.set_accelerator", true},
    {"shell:menu.set_icon", true},
    {"shell:menu.set_as_window_list_menu", true},
    {"shell:menu.set_as_help_menu", true},
}};

inline constexpr std::array<CoreCommand, 8> PATH_COMMANDS{{
    {"shell:path.resolve_directory", true},
    {"shell:path.resolve", true},
    {"shell:path.normalize", true},
    {"shell:path.join", true},
    {"shell:path.dirname", true},
    {"shell:path.extname", true},
    {"shell:path.basename", true},
    {"shell:path.is_absolute", true},
}};

inline constexpr std::array<CoreCommand, 1> RESOURCES_COMMANDS{{
    {"shell:resources.close", true},
}};

inline constexpr std::array<CoreCommand, 12> TRAY_COMMANDS{{
    {"shell:tray.new", true},
    {"shell:tray.get_by_id", true},
    {"shell:tray.remove_by_id", true},
    {"shell:tray.set_icon", true},
    {"shell:tray.set_menu", true},
    {"shell:tray.set_tooltip", true},
    {"shell:tray.set_title", true},
    {"shell:tray.set_visible", true},
    {"shell:tray.set_temp_dir", true},
    {"shell:tray.set_icon_template", true},
    {"shell:tray.set_menu_template", true},
    {"shell:tray.set_show_menu_on_left_click", true},
}};

inline constexpr std::array<CoreCommand, 18> WEBVIEW_COMMANDS{{
    {"shell:webview.list", true},
    {"shell:webview.position", true},
    {"shell:webview.size", true},
    {"shell:webview.internal_toggle_devtools", true},
    {"shell:webview.create", false},
    {"shell:webview.create_window", false},
    {"shell:webview.set_size", false},
    {"shell:webview.set_position", false},
    {"shell:webview.set_focus", false},
    {"shell:webview.set_zoom", false},
    {"shell:webview.set_background_color", false},
    {"shell:webview.close", false},
    {"shell:webview.show", false},
    {"shell:webview.hide", false},
    {"shell:webview.reparent", false},
    {"shell:webview.clear_all_browsing_data", false},
    {"shell:webview.print", false},
    {"shell:webview.set_auto_resize", false},
}};

inline constexpr std::array<CoreCommand, 78> WINDOW_COMMANDS{{
    // Read-only questions and the internal maximise toggle: the default list.
    {"shell:window.list", true},
    {"shell:window.scale_factor", true},
    {"shell:window.inner_position", true},
    {"shell:window.outer_position", true},
    {"shell:window.inner_size", true},
    {"shell:window.outer_size", true},
    {"shell:window.title", true},
    {"shell:window.theme", true},
    {"shell:window.cursor_position", true},
    {"shell:window.activity_name", true},
    {"shell:window.scene_identifier", true},
    {"shell:window.is_fullscreen", true},
    {"shell:window.is_minimized", true},
    {"shell:window.is_maximized", true},
    {"shell:window.is_focused", true},
    {"shell:window.is_decorated", true},
    {"shell:window.is_resizable", true},
    {"shell:window.is_maximizable", true},
    {"shell:window.is_minimizable", true},
    {"shell:window.is_closable", true},
    {"shell:window.is_visible", true},
    {"shell:window.is_enabled", true},
    {"shell:window.is_always_on_top", true},
    {"shell:window.current_monitor", true},
    {"shell:window.primary_monitor", true},
    {"shell:window.monitor_from_point", true},
    {"shell:window.available_monitors", true},
    {"shell:window.internal_toggle_maximize", true},
    // Mutating commands: pages go through the application's own window commands instead.
    {"shell:window.create", false},
    {"shell:window.center", false},
    {"shell:window.request_user_attention", false},
    {"shell:window.set_enabled", false},
    {"shell:window.set_resizable", false},
    {"shell:window.set_maximizable", false},
    {"shell:window.set_minimizable", false},
    {"shell:window.set_closable", false},
    {"shell:window.set_title", false},
    {"shell:window.maximize", false},
    {"shell:window.unmaximize", false},
    {"shell:window.toggle_maximize", false},
    {"shell:window.minimize", false},
    {"shell:window.unminimize", false},
    {"shell:window.show", false},
    {"shell:window.hide", false},
    {"shell:window.close", false},
    {"shell:window.destroy", false},
    {"shell:window.set_decorations", false},
    {"shell:window.set_shadow", false},
    {"shell:window.set_effects", false},
    {"shell:window.set_always_on_top", false},
    {"shell:window.set_always_on_bottom", false},
    {"shell:window.set_visible_on_all_workspaces", false},
    {"shell:window.set_content_protected", false},
    {"shell:window.set_size", false},
    {"shell:window.set_min_size", false},
    {"shell:window.set_max_size", false},
    {"shell:window.set_size_constraints", false},
    {"shell:window.set_position", false},
    {"shell:window.set_fullscreen", false},
    {"shell:window.set_simple_fullscreen", false},
    {"shell:window.set_focus", false},
    {"shell:window.set_focusable", false},
    {"shell:window.set_skip_taskbar", false},
    {"shell:window.set_cursor_grab", false},
    {"shell:window.set_cursor_visible", false},
    {"shell:window.set_cursor_icon", false},
    {"shell:window.set_cursor_position", false},
    {"shell:window.set_ignore_cursor_events", false},
    {"shell:window.start_dragging", false},
    {"shell:window.start_resize_dragging", false},
    {"shell:window.set_progress_bar", false},
    {"shell:window.set_badge_count", false},
    {"shell:window.set_badge_label", false},
    {"shell:window.set_overlay_icon", false},
    {"shell:window.set_icon", false},
    {"shell:window.set_background_color", false},
    {"shell:window.set_title_bar_style", false},
    {"shell:window.set_theme", false},
}};

// The nine command groups, in the order the umbrella group's default list names them.
inline constexpr std::array<CoreGroup, 9> CORE_GROUPS{{
    {"path", "core:path", PATH_COMMANDS},
    {"event", "core:event", EVENT_COMMANDS},
    {"window", "core:window", WINDOW_COMMANDS},
    {"webview", "core:webview", WEBVIEW_COMMANDS},
    {"app", "core:app", APP_COMMANDS},
    {"image", "core:image", IMAGE_COMMANDS},
    {"resources", "core:resources", RESOURCES_COMMANDS},
    {"menu", "core:menu", MENU_COMMANDS},
    {"tray", "core:tray", TRAY_COMMANDS},
}};

// The umbrella group ("core"): no permissions of its own; its default list names each
// group's default list ("core:path:default", ...) in CORE_GROUPS order.
inline constexpr std::string_view UMBRELLA_MANIFEST_KEY = "core";

}  // namespace shell::core
