/*
 * Answers the panel page's own commands. velka_gate_open and velka_app_ready share
 * answer_own_page_only, which checks the caller with is_own_page and may show the window.
 * velka_open_app_window takes an https address on the panel's host and starts this program again
 * with it. Each path through a command answers the responder once.
 */
#include "main/own_page.h"

#include "main/child_process.h"
#include "main/panel_host.h"

#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <velka/settings.h>
#include <weburl/url.h>


namespace velka {
namespace {

shell::Result<std::string> own_executable_path() {
  std::array<char, 4096> buffer{};
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length < 0) return shell::fail(os_error_text(errno));
  // readlink writes no terminating zero, so the string is built from the returned length.
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Starts the program again with `address` as its only argument. Not waited for by the
// caller; a detached thread collects the exit status so that no zombie stays behind.
shell::Result<void> start_second_instance(const std::string& address) {
  auto program = own_executable_path();
  if (!program) return shell::fail(program.error());
  // The path comes from /proc/self/exe, so PATH is not searched. The address becomes the new
  // process's command_line[1], where start_address_from looks for it.
  auto started = start_child({program.value(), address}, {.search_path = false});
  if (!started) return shell::fail(started.error());
  reap_child_later(started.value());
  return {};
}

bool same_host(const weburl::Url& a, const weburl::Url& b) {
  // Two addresses without a host count as equal; a host on one side alone makes them differ.
  if (!a.has_host() || !b.has_host()) return a.has_host() == b.has_host();
  return a.hostname() == b.hostname();
}

void answer_own_page_only(shell::Invoke& call, std::string_view refusal, bool show) {
  auto window = shell::args::window(call);
  if (!window) {
    call.responder.reject(window.error());
    return;
  }
  if (!is_own_page(call)) {
    call.responder.reject(std::string(refusal));
    return;
  }
  // Showing comes after the caller check, so a refused page does not bring the window up.
  if (show) {
    auto shown = window.value()->show();
    if (!shown) {
      call.responder.reject(shown.error());
      return;
    }
  }
  call.responder.resolve(nullptr);
}

}  // namespace

bool is_own_page(const shell::Invoke& call) {
  if (!call.window || call.window->label() != "main") return false;
  auto panel = weburl::parse(PANEL_ADDRESS);
  if (!panel) return false;
  // The document that made the call, not whatever the window shows by the time it runs.
  auto caller = weburl::parse(call.caller_origin);
  if (!caller) return false;
  return caller->scheme() == "https" && same_host(*caller, *panel);
}

void velka_gate_open(shell::Invoke& call) {
  answer_own_page_only(call, "gate: not the application's own page", true);
}

void velka_app_ready(shell::Invoke& call) {
  answer_own_page_only(call, "ready: not the application's own page", false);
}

void velka_open_app_window(shell::Invoke& call) {
  auto url = shell::args::text(call, "url");
  if (!url) {
    call.responder.reject(url.error());
    return;
  }
  auto panel = weburl::parse(PANEL_ADDRESS);
  if (!panel) {
    call.responder.reject("velka_open_app_window: no panel address");
    return;
  }
  auto requested = weburl::parse(url.value());
  if (!requested) {
    call.responder.reject("bad address");
    return;
  }
  // The started process applies this same test to its argument and would open PANEL_ADDRESS if it
  // failed, so a foreign address is refused here, where the page can be told.
  if (!is_https_on_panel_host(*requested, *panel)) {
    call.responder.reject("foreign host refused");
    return;
  }
  // The parser's form is passed on, so the new process receives the address that was checked
  // rather than the raw text.
  auto started = start_second_instance(requested->href());
  if (!started) {
    call.responder.reject(started.error());
    return;
  }
  // This reports that the process was started, not that its window is open.
  call.responder.resolve(nullptr);
}

}  // namespace velka
