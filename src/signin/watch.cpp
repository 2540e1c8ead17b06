#include "signin/watch.h"

#include <cstdlib>
#include <string_view>

#include <shared_signin/text.h>

namespace velka {

std::atomic<std::int64_t> LAST_SIGNED_OUT_AT{0};

bool shared_signin_enabled() {
  const char* value = std::getenv("VELKA_SHARED_SIGNIN");
  if (value == nullptr || !shared_signin::valid_utf8(value)) return true;
  return shared_signin::trim_white_space(value) != "0";
}

bool check_signed_out_elsewhere(shell::Window& main_window, const std::string&) {
  return main_window.url().ok();
}

void signed_out_watch(std::shared_ptr<shell::Window>, std::string) {}

void on_main_window_event(const shell::WindowEvent&, shell::Window&, const std::string&) {}

}  // namespace velka
