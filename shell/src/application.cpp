/*
 * Runs the GTK main loop and routes traffic between pages, windows, in-process listeners and
 * command handlers. App::build creates and initialises the object; run then calls the setup hook
 * and enters the loop. Work that touches native objects goes through main_, either waited for
 * (call) or queued (post). Windows and listeners sit behind a mutex of their own, and deliveries
 * copy their targets out under the lock so that nothing is called while it is held.
 */
#include "application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "asset_scheme.h"
#include "builtin_commands.h"
#include "call_buffers.h"
#include "invoke_protocol.h"
#include "json_tree.h"
#include "shell/core_commands.h"
#include "web_extension_directory.h"

namespace shell {

namespace {

std::string not_found_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

// Held, not copied, while the event waits for the main loop: a payload may be nested as deep
// as call arguments may be.
std::shared_ptr<const Json> held_payload(const Json& payload) {
  return std::make_shared<const Json>(copy_json(payload));
}

}  // namespace

// Accepts ASCII letters and digits plus four punctuation marks: "tab:ready/1" passes, while "tab
// ready", "tab.ready" and the empty name fail.
bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::unique_ptr<App>> App::build(Context context, SetupHook setup, InvokeHandler handler) {
  // A program name that is already set wins, and an empty identifier leaves it unset.
  if (!g_get_prgname() && !context.settings.identifier.empty()) {
    g_set_prgname(context.settings.identifier.c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("failed to initialize GTK: cannot open the display");
  }
  auto app = std::make_unique<Application>(std::move(context), std::move(setup), std::move(handler));
  // On failure the half-built object is destroyed on return, which is why the destructor tests
  // loop_ and web_context_ for null.
  auto ready = app->initialise();
  if (!ready) return Error{ready.error()};
  return std::unique_ptr<App>(std::move(app));
}

Application::Application(Context context, SetupHook setup, InvokeHandler handler)
    : context_(std::move(context)), setup_(std::move(setup)), handler_(std::move(handler)) {}

Application::~Application() {
  // The windows are copied out first because window_destroyed locks windows_mutex_ itself, and
  // std::mutex cannot be locked twice by one thread. The copies also keep each object alive while
  // its widget is destroyed.
  std::vector<std::shared_ptr<WebViewWindow>> open;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, window] : windows_) open.push_back(window);
  }
  if (main_.is_current()) {
    for (auto& window : open) {
      if (window->gtk_window()) gtk_widget_destroy(window->gtk_window());
    }
  }
  // Queued tasks such as request_exit's use loop_, so the queue is shut before the loop's
  // reference is dropped.
  main_.shut_down();
  if (loop_) g_main_loop_unref(loop_);
  if (web_context_) g_object_unref(web_context_);
}

Result<void> Application::initialise() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  web_context_ = webkit_web_context_new();
  if (!web_context_) return fail("failed to create the web context");
  keep_freed_call_buffers();
  // Page calls need the extension in every web process, so it is set before any starts.
  auto extensions = find_web_extension_directory();
  if (!extensions) return Error{extensions.error()};
  webkit_web_context_set_web_extensions_directory(web_context_, extensions.value().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context_, g_variant_new(protocol::INIT_DATA_TYPE, protocol::NATIVE_INVOKE_NAME, protocol::CALL_MESSAGE_NAME));
  // The scheme keeps a pointer to this member. The destructor body releases the web context before
  // the members are destroyed, so the table outlives that reference.
  register_asset_scheme(web_context_, context_.assets);
  return {};
}

Result<int> Application::run() {
  if (ran_) return fail("the event loop has already run");
  // Set before the setup hook runs, so a failed setup also uses up the one permitted run.
  ran_ = true;
  if (setup_) {
    auto ready = setup_(*this);
    if (!ready) {
      main_.shut_down();
      return Error{ready.error()};
    }
  }
  g_main_loop_run(loop_);
  main_.shut_down();
  return exit_code_.load();
}

bool Application::request_exit(int code) {
  // The code is stored on the main loop right before the quit, so run finds it once the loop has
  // returned. The result tells whether the task was queued, not that the loop has ended.
  return main_.post([this, code] {
    exit_code_ = code;
    g_main_loop_quit(loop_);
  });
}

void Application::cleanup_before_exit() {
  // Nobody may keep waiting for a loop that will not run again.
  main_.shut_down();
  std::lock_guard lock(listeners_mutex_);
  in_process_listeners_.clear();
}

Result<void> Application::run_on_main(std::function<void()> fn) { return main_.call(fn); }

std::shared_ptr<WebViewWindow> Application::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

std::shared_ptr<WebViewWindow> Application::find_window_of(WebKitWebView* web_view) {
  std::lock_guard lock(windows_mutex_);
  // A scan, since the map is keyed by label. A window still being created is already listed with a
  // null web view and so matches no live one.
  for (auto& [label, window] : windows_) {
    if (window->web_view() == web_view) return window;
  }
  return nullptr;
}

std::shared_ptr<Window> Application::window(std::string_view label) { return find_window(label); }

std::vector<std::shared_ptr<Window>> Application::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<Window>> all;
  for (auto& [label, window] : windows_) all.push_back(window);
  return all;
}

Result<std::shared_ptr<Window>> Application::build_window(WindowOptions options) {
  // A placeholder: every path through the lambda replaces it. The lambda borrows this function's
  // locals, which relies on main_.call returning after it has run.
  Result<std::shared_ptr<Window>> outcome = fail("window was not built");
  auto ran = main_.call([&] {
    std::shared_ptr<WebViewWindow> window;
    {
      std::lock_guard lock(windows_mutex_);
      if (windows_.count(options.label)) {
        outcome = fail("a window with label `" + options.label + "` already exists");
        return;
      }
      window = std::make_shared<WebViewWindow>(*this, options.label);
      // The label is reserved before the native window exists, so a second build with the same
      // label is refused meanwhile. The lock ends here, leaving create free to reach code that
      // looks windows up.
      windows_.emplace(options.label, window);
    }
    auto created = window->create(options, web_context_);
    if (!created) {
      std::lock_guard lock(windows_mutex_);
      // Gives the label back, so a later build may use it again.
      windows_.erase(options.label);
      outcome = Error{created.error()};
      return;
    }
    menu_bars_.window_created(*window);
    outcome = std::shared_ptr<Window>(window);
  });
  if (!ran) return Error{ran.error()};
  return outcome;
}

void Application::window_destroyed(const std::string& label) {
  bool none_left = false;
  {
    std::lock_guard lock(windows_mutex_);
    // The label is read again below, so a caller that passes the window's own label must keep that
    // window alive across this erase.
    windows_.erase(label);
    none_left = windows_.empty();
  }
  menu_bars_.window_gone(label);
  resources_.release_owner(label);
  // Closing the last window ends the run with code 0. After request_exit(3) the loop no longer
  // counts as running, so windows destroyed later leave the 3 in place; closing windows during
  // setup quits nothing either.
  if (none_left && loop_ && g_main_loop_is_running(loop_)) {
    exit_code_ = 0;
    g_main_loop_quit(loop_);
  }
}

void Application::deliver_to_pages(const std::string& event, const std::string& payload_json,
                                   std::string_view only_label) {
  std::vector<std::shared_ptr<WebViewWindow>> targets;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, window] : windows_) {
      // An empty only_label selects every window.
      if (only_label.empty() || label == only_label) targets.push_back(window);
    }
  }
  for (auto& window : targets) window->deliver_event(event, payload_json);
}

void Application::deliver_in_process(const std::string& event, const Json& payload) {
  std::vector<EventListener> matching;
  {
    // Listeners are copied so that one may call listen or unlisten without deadlock. One removed
    // during a delivery still receives that event. Ids rise with registration, so listeners run in
    // the order they were added.
    std::lock_guard lock(listeners_mutex_);
    for (auto& [id, entry] : in_process_listeners_) {
      if (entry.first == event) matching.push_back(entry.second);
    }
  }
  for (auto& listener : matching) listener(event, payload);
}

Result<void> Application::emit(std::string_view event, const Json& payload) {
  if (!is_valid_event_name(event)) {
    return fail("invalid event name `" + std::string(event) +
                "`: only letters, digits, `-`, `/`, `:` and `_` are allowed");
  }
  // Posted, not waited for: events keep their order and the caller never blocks on pages.
  bool queued = main_.post([this, name = std::string(event), payload = held_payload(payload)] {
    deliver_to_pages(name, dump_json(*payload), {});
    deliver_in_process(name, *payload);
  });
  if (!queued) return fail(LOOP_GONE_TEXT);
  return {};
}

Result<void> Application::emit_to(std::string_view target, std::string_view event, const Json& payload) {
  if (!is_valid_event_name(event)) {
    return fail("invalid event name `" + std::string(event) +
                "`: only letters, digits, `-`, `/`, `:` and `_` are allowed");
  }
  // Refused here because deliver_to_pages would take an empty label to mean every window.
  if (target.empty()) return fail("an event target needs a label");
  // The text is made on the caller's thread, as pages need nothing else; in-process listeners do
  // not receive targeted events.
  bool queued = main_.post([this, name = std::string(event), label = std::string(target),
                            text = dump_json(payload)] { deliver_to_pages(name, text, label); });
  if (!queued) return fail(LOOP_GONE_TEXT);
  return {};
}

std::uint64_t Application::listen(std::string_view event, EventListener listener) {
  std::lock_guard lock(listeners_mutex_);
  auto id = next_listener_++;
  in_process_listeners_.emplace(id, std::make_pair(std::string(event), std::move(listener)));
  return id;
}

void Application::unlisten(std::uint64_t id) {
  std::lock_guard lock(listeners_mutex_);
  in_process_listeners_.erase(id);
}

void Application::dispatch(WebViewWindow& window, Invoke call, const PageOrigin& origin) {
  // The capability check comes first, so a refused call reaches neither the built-in commands nor
  // the application's handler.
  auto admitted = capability_check(context_.capability, call.command, window.label(), call.webview_label,
                                   origin);
  if (!admitted) {
    call.responder.reject(admitted.error());
    return;
  }
  // The prefix is reserved: an unknown name under it is rejected here and is not offered to the
  // handler.
  if (call.command.starts_with(core::COMMAND_PREFIX)) {
    if (!run_builtin_command(*this, call)) call.responder.reject(not_found_text(call.command));
    return;
  }
  bool taken = false;
  try {
    // Without a handler the call counts as not taken. A handler that returns false must leave the
    // call unanswered, since the rejection below answers it.
    taken = handler_ && handler_(call);
  } catch (...) {
    // A handler must not throw; the page still gets an answer.
    call.responder.reject("command " + call.command + " failed");
    return;
  }
  if (!taken) call.responder.reject(not_found_text(call.command));
}

}  // namespace shell
