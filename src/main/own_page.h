// Whether a call comes from the application's own panel page, and the commands that
// the panel page calls for itself: gate, ready and a second application window.
#pragma once

#include <shell/app.h>

namespace velka {

// True when the call comes from the window "main" and the document that made it is an https
// page on the panel's host.
bool is_own_page(const shell::Invoke& call);

// Serves both velka_gate_open and velka_gate_show.
void velka_gate_open(shell::Invoke& call);
void velka_app_ready(shell::Invoke& call);
void velka_open_app_window(shell::Invoke& call);

}  // namespace velka
