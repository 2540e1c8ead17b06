// The web-view shell: application, event loop, labelled windows, invoke bridge, events.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "shell/context.h"
#include "shell/json.h"
#include "shell/result.h"
#include "shell/runtime.h"

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class App;
class Window;

// What a window's web view loads first.
struct WindowTarget {
  enum class Kind { External, Asset };
  Kind kind = Kind::Asset;
  std::string location;  // the address (External) or the asset path, e.g. "index.html"
};

struct Size {
  double width = 0;
  double height = 0;
};

struct WindowOptions {
  std::string label;
  WindowTarget target;
  std::string title;
  Size inner_size{800, 600};         // logical units
  std::optional<Size> min_inner_size;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool focus = true;                 // take focus when first shown (window and web view)
  bool drag_drop_handler = true;     // false: drops reach the page as web drop events
  std::optional<std::string> init_script;  // top frame only, at document start
};

struct WindowEvent {
  enum class Kind { FocusGained, FocusLost, Moved, Resized, CloseRequested, Destroyed, Other };
  Kind kind = Kind::Other;
};

// A labelled window with its web view. Every operation may be called from any thread: off
// the main thread it is carried to the main thread and waited for. Operations on a window
// that is gone fail with a text.
class Window : public std::enable_shared_from_this<Window> {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> close() = 0;
  virtual Result<void> set_fullscreen(bool on) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> set_inner_size(Size logical) = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> set_decorations(bool on) = 0;

  // The web view's current address (fails once the web view is gone).
  virtual Result<std::string> url() = 0;
  // Requests to the web view; they do not wait for the page.
  virtual Result<void> load_url(const std::string& url) = 0;
  virtual Result<void> clear_all_browsing_data() = 0;
  // Runs `fn` with the native web view on the main thread before returning.
  virtual Result<void> with_webview(std::function<void(WebKitWebView*)> fn) = 0;
  // Queued to the event loop even on the main thread; the listener then sees every event.
  virtual Result<void> add_event_listener(std::function<void(const WindowEvent&)> listener) = 0;
};

// How a call's arguments arrived: a JSON value, or a raw byte payload.
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

// Answers one page call exactly once; later answers are dropped. Any thread.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(bool ok, Json value)> deliver);
  void resolve(Json value) const;
  void reject(std::string text) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One page call as the shell hands it to the application's invoke handler.
struct Invoke {
  std::string command;
  Payload payload;
  std::shared_ptr<Window> window;  // null when the calling web view is not a window's
  std::string webview_label;
  Responder responder;
  App* app = nullptr;
  // The calling document's origin as the engine reported it when the call was made:
  // "scheme://host[:port]" ("shell://localhost" for the shell's own pages).
  std::string caller_origin;
};

// Gives true when it took the call (and will answer it); false leaves it to the shell,
// which answers with its not-found error.
using InvokeHandler = std::function<bool(Invoke&)>;
// An in-process event listener: runs on the main thread for each matching event.
using EventListener = std::function<void(const std::string& event, const Json& payload)>;
using SetupHook = std::function<Result<void>(App&)>;

// The shell's argument readers; their failures are the shell's error texts, which name
// the command and, for a named argument, the key.
namespace args {
Result<std::string> text(const Invoke& call, std::string_view key);
// The same checks as `text`, without a copy: the view is into the call's payload and is
// valid while the call is alive and its payload unchanged.
Result<std::string_view> text_view(const Invoke& call, std::string_view key);
Result<std::optional<std::string>> optional_text(const Invoke& call, std::string_view key);
Result<std::optional<double>> optional_number(const Invoke& call, std::string_view key);
Result<std::optional<std::uint64_t>> optional_count(const Invoke& call, std::string_view key);
Result<std::shared_ptr<Window>> window(const Invoke& call);
// The value under `key` as sent, null when absent (same payload checks as the readers above).
Result<const Json*> member(const Invoke& call, std::string_view key);
// An array of strings, or of counts; `key` is required.
Result<std::vector<std::string>> text_list(const Invoke& call, std::string_view key);
Result<std::vector<std::uint64_t>> count_list(const Invoke& call, std::string_view key);
// Fails with the shell's "expected ..., got ..." text for the value under `key`.
Error invalid_arg(const Invoke& call, std::string_view key, std::string_view expected, const Json& got);
}  // namespace args

class App {
 public:
  // Builds the shell (GTK, the event loop, the built-in command groups). Fails with a text.
  static Result<std::unique_ptr<App>> build(Context context, SetupHook setup, InvokeHandler handler);
  virtual ~App() = default;

  // Runs setup, then the event loop, until an exit request; gives the exit code.
  // A failed setup gives an error.
  virtual Result<int> run() = 0;
  // Thread-safe; false when the event loop is gone.
  virtual bool request_exit(int code) = 0;
  // Runs the shell's clean-up for an exit that happens without the loop.
  virtual void cleanup_before_exit() = 0;

  virtual const Context& context() const = 0;
  virtual Runtime& runtime() = 0;

  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  // Fails with the shell's label-in-use text when the label is taken.
  virtual Result<std::shared_ptr<Window>> build_window(WindowOptions options) = 0;

  // Sends an event to every listening page of every window and to in-process listeners.
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;
  // Sends an event only to the pages of the window (or web view) labelled `target`.
  virtual Result<void> emit_to(std::string_view target, std::string_view event,
                               const Json& payload) = 0;
  // In-process listeners for `emit`; the id removes the listener again.
  virtual std::uint64_t listen(std::string_view event, EventListener listener) = 0;
  virtual void unlisten(std::uint64_t id) = 0;

  // Runs `fn` on the main thread and waits; inline when already there. Fails when the
  // event loop is gone.
  virtual Result<void> run_on_main(std::function<void()> fn) = 0;

  // Managed state, registered once by type; a second registration keeps the first.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(state_mutex_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(state));
  }
  template <class T>
  std::shared_ptr<T> state() {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  std::mutex state_mutex_;
  std::map<std::type_index, std::any> states_;
};

namespace args {
// Managed state of type T, or the shell's not-managed error.
template <class T>
Result<std::shared_ptr<T>> state(const Invoke& call, std::string_view field) {
  auto found = call.app ? call.app->state<T>() : nullptr;
  if (!found) {
    return fail("state not managed for field `" + std::string(field) + "` on command `" +
                call.command + "`");
  }
  return found;
}
}  // namespace args

}  // namespace shell
