// The shared sign-in switch, and the watch that returns the main window to the sign-in wall
// after a sign-out everywhere made elsewhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <shell/app.h>

namespace velka {

// VELKA_SHARED_SIGNIN: off only when its trimmed value is "0"; read anew on every call.
bool shared_signin_enabled();

// The last sign-out stamp (ms since the epoch) this process has taken as known.
extern std::atomic<std::int64_t> LAST_SIGNED_OUT_AT;

// Acts on a newer sign-out stamp; true while the main web view is still there to watch.
bool check_signed_out_elsewhere(shell::Window& main_window, const std::string& start_address);

// Watcher thread body: a check every 1.5 s until a check answers false.
void signed_out_watch(std::shared_ptr<shell::Window> main_window, std::string start_address);

// Main window hook: checks once when the window gains focus.
void on_main_window_event(const shell::WindowEvent& event, shell::Window& main_window,
                          const std::string& start_address);

}  // namespace velka
