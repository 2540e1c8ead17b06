/*
 * Notices a sign-out made by another process by reading a stamp from the shared directory. The
 * watcher thread and the focus hook run the same check, which compares the stamp with
 * LAST_SIGNED_OUT_AT and, when it is newer, clears the browsing data and loads the start address.
 */
#include "signin/watch.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <shared_signin/signin_dir.h>
#include <shared_signin/text.h>
#include <weburl/url.h>

#include "signin/signin_log.h"

namespace velka {

std::atomic<std::int64_t> LAST_SIGNED_OUT_AT{0};

namespace {
constexpr std::chrono::milliseconds WATCH_INTERVAL{1500};
}  // namespace

bool shared_signin_enabled() {
  const char* value = std::getenv("VELKA_SHARED_SIGNIN");
  // An unset or malformed value leaves the feature on. " 0 " turns it off, "false" does not.
  if (value == nullptr || !shared_signin::valid_utf8(value)) return true;
  return shared_signin::trim_white_space(value) != "0";
}

bool check_signed_out_elsewhere(shell::Window& main_window, const std::string& start_address) {
  const std::int64_t stamp = shared_signin::read_signed_out_at(shared_signin::signin_dir());
  if (stamp > LAST_SIGNED_OUT_AT.load()) {
    // Stored before the clearing and loading, so that the next check no longer finds this stamp
    // newer.
    LAST_SIGNED_OUT_AT.exchange(stamp);
    write_signin_line("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    (void)main_window.clear_all_browsing_data();
    auto parsed = weburl::parse(start_address);
    if (parsed) return main_window.load_url(parsed->href()).ok();
  }
  // Liveness: the address query fails once the web view is gone.
  return main_window.url().ok();
}

void signed_out_watch(std::shared_ptr<shell::Window> main_window, std::string start_address) {
  do {
    std::this_thread::sleep_for(WATCH_INTERVAL);
  } while (check_signed_out_elsewhere(*main_window, start_address));
}

void on_main_window_event(const shell::WindowEvent& event, shell::Window& main_window,
                          const std::string& start_address) {
  if (event.kind != shell::WindowEvent::Kind::FocusGained) return;
  (void)check_signed_out_elsewhere(main_window, start_address);
}

}  // namespace velka
