#include "main/own_page.h"

namespace velka {

bool is_own_page(shell::Window&) { return false; }

void velka_gate_open(shell::Invoke& call) { call.responder.reject("not implemented"); }
void velka_app_ready(shell::Invoke& call) { call.responder.reject("not implemented"); }
void velka_open_app_window(shell::Invoke& call) { call.responder.reject("not implemented"); }

}  // namespace velka
