// The setup step: the application's managed state and its main window.
#pragma once

#include <string>

#include <shell/app.h>

namespace velka {

// Called once by the shell, on the main thread, before any window exists. Answers the
// failure of building the main window, or of an unusable window address.
shell::Result<void> on_setup(shell::App& app, std::string title, const std::string& start_address);

}  // namespace velka
