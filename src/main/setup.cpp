/*
 * Builds the main window and attaches what lives beside it. on_setup registers the shared state,
 * picks the window's address, builds the window, then adds the web view hooks and, with shared
 * sign-in on, the signed-out watch. Failing to get an address or a window fails the setup; a hook
 * or watch that cannot be attached does not.
 */
#include "main/setup.h"

#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

#include <weburl/url.h>

#include "main/boot_script.h"
#include "main/media_policy.h"
#include "main/startup.h"
#include "main/startup_handoff.h"
#include "main/update_commands.h"
#include "signin/watch.h"

namespace velka {
namespace {

shell::Result<shell::WindowTarget> main_window_target(const std::string& window_address) {
  // Text without the "http" prefix is not parsed at all and selects the bundled page.
  if (!begins_with_http(window_address)) {
    return shell::WindowTarget{shell::WindowTarget::Kind::Asset, "index.html"};
  }
  auto parsed = weburl::parse(window_address);
  if (!parsed) return shell::fail("invalid start address");
  return shell::WindowTarget{shell::WindowTarget::Kind::External, parsed->href()};
}

void install_web_view_hooks(shell::Window& window, const std::string& start_address) {
  bool with_policy = begins_with_http(start_address);
  std::optional<std::string> allowed_host;
  // If no host can be derived, the policy is still connected and denies each request, since
  // on_permission_request needs a host on both sides.
  if (with_policy) allowed_host = allowed_host_from(start_address);
  // A failed request leaves the window up without the hook.
  (void)window.with_webview([&](WebKitWebView* web_view) {
    // The enclosing lambda captures by reference, so it depends on running before
    // install_web_view_hooks returns.
    enable_web_media(web_view);
    if (with_policy) connect_permission_policy(web_view, allowed_host);
  });
}

void watch_for_signed_out_elsewhere(const std::shared_ptr<shell::Window>& window,
                                    const std::string& start_address) {
  (void)window->add_event_listener(
      [window, address = start_address](const shell::WindowEvent& event) {
        // The listener has its own copies of the window pointer and the address, because it runs
        // after the function's references are gone.
        on_main_window_event(event, *window, address);
      });
  try {
    // std::thread copies its arguments, so the detached watch holds its own share of the window
    // and its own address.
    std::thread(signed_out_watch, window, start_address).detach();
  } catch (const std::system_error& error) {
    std::cerr << "signed-out watch not started: " << error.what() << '\n';
  }
}

}  // namespace

shell::Result<void> on_setup(shell::App& app, std::string title, const std::string& start_address) {
  // Registered before the window is built, so the state is in place before a page can send a
  // command.
  app.manage(std::make_shared<DownloadSlot>());

  // The handoff may change the address the window opens first. The boot script, the permission
  // policy and the watch keep using `start_address`.
  std::string window_address = startup_handoff(start_address);
  auto target = main_window_target(window_address);
  if (!target) return shell::fail(target.error());

  shell::WindowOptions options;
  options.label = "main";
  options.target = std::move(target.value());
  options.title = std::move(title);
  options.inner_size = {1280, 800};
  options.min_inner_size = shell::Size{480, 360};
  options.maximized = true;
  options.visible = true;
  options.drag_drop_handler = false;
  options.init_script = window_boot_script_main(start_address, boot_language());

  auto built = app.build_window(std::move(options));
  if (!built) return shell::fail(built.error());
  // Shared, since the event listener and the watch thread can each hold the window beyond this
  // function.
  std::shared_ptr<shell::Window> window = std::move(built.value());

  install_web_view_hooks(*window, start_address);
  if (shared_signin_enabled()) watch_for_signed_out_elsewhere(window, start_address);
  return {};
}

}  // namespace velka
