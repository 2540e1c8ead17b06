#include "main/window_commands.h"

namespace velka {

double sized_or(std::optional<double> given, double fallback, double, double) {
  return given.value_or(fallback);
}

std::string sanitize_window_label(const std::optional<std::string>&) {
  return std::string(DEFAULT_WINDOW_LABEL);
}

void velka_window_ctl(shell::Invoke& call) { call.responder.reject("not implemented"); }
void velka_open_window(shell::Invoke& call) { call.responder.reject("not implemented"); }

}  // namespace velka
