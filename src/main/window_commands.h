// Page commands that act on the shell's windows: size, frame, focus and close the calling
// window, and open further panel windows on the platform's application host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <shell/app.h>

namespace velka {

// The platform's name in Persian script: the title of a new window when the page gives none.
inline constexpr std::string_view DEFAULT_WINDOW_TITLE = "\u0648\u0644\u06a9\u0627";
inline constexpr std::string_view DEFAULT_WINDOW_LABEL = "velka-game";
inline constexpr std::size_t MAX_WINDOW_LABEL = 48;

// A given value is clamped into [low, high]; an absent one gives `fallback`.
double sized_or(std::optional<double> given, double fallback, double low, double high);

// ASCII letters, digits, "-" and "_" of `label`, at most 48; the default label when none.
std::string sanitize_window_label(const std::optional<std::string>& label);

void velka_window_ctl(shell::Invoke& call);
void velka_open_window(shell::Invoke& call);

}  // namespace velka
