// The shell's application object and its labelled web-view windows (internal).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "call_message.h"
#include "main_thread.h"
#include "menu_bars.h"
#include "resource_table.h"
#include "shell/app.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace shell {

class Application;

class WebViewWindow final : public Window {
 public:
  WebViewWindow(Application& app, std::string label) : app_(app), label_(std::move(label)) {}
  ~WebViewWindow() override;

  const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> set_focus() override;
  Result<void> close() override;
  Result<void> set_fullscreen(bool on) override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> set_inner_size(Size logical) override;
  Result<void> center() override;
  Result<void> set_decorations(bool on) override;
  Result<std::string> url() override;
  Result<void> load_url(const std::string& url) override;
  Result<void> clear_all_browsing_data() override;
  Result<void> with_webview(std::function<void(WebKitWebView*)> fn) override;
  Result<void> add_event_listener(std::function<void(const WindowEvent&)> listener) override;

  // Main thread only: builds the native window and web view.
  Result<void> create(const WindowOptions& options, WebKitWebContext* context);

  // Main thread only, null once destroyed.
  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  // Main thread: true the first time a call id is seen in this window.
  bool first_delivery(std::uint64_t instance, std::uint64_t sequence) {
    return calls_.first_delivery(instance, sequence);
  }
  // The column that holds the menu bar, if any, above the web view.
  GtkWidget* content_box() const { return window_ ? content_box_ : nullptr; }
  bool always_on_top() const { return above_; }

  // Event listeners of the page (main thread only).
  void page_listen(const std::string& event, std::uint64_t handler);
  void page_unlisten(const std::string& event, std::uint64_t handler);
  // Hands an event to this page's listeners; false when none listens.
  bool deliver_event(std::string_view event, const std::string& payload_json);

 private:
  // Runs `op` on the main thread with the live window, or fails for a window that is gone.
  Result<void> on_live_window(const std::function<Result<void>()>& op);
  void notify(WindowEvent::Kind kind);
  void connect_signals();
  void forget_native();
  // Moves the window so that a frame around an inner area of `width` x `height` is centred
  // on its monitor's work area.
  Result<void> centre_for(int width, int height);
  // The last requested inner size while the window manager has not applied it yet.
  std::optional<std::pair<int, int>> pending_size();

  friend struct WindowSignals;

  Application& app_;
  const std::string label_;
  CallLedger calls_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  GtkWidget* content_box_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  std::vector<std::function<void(const WindowEvent&)>> listeners_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> page_listeners_;
  int last_x_ = 0, last_y_ = 0, last_width_ = 0, last_height_ = 0;
  bool configured_ = false;
  bool above_ = false;
  // Resizing is asynchronous: centring waits for the configure event of the requested size.
  std::pair<int, int> requested_size_{0, 0};
  std::int64_t requested_until_ = 0;  // monotonic microseconds; 0 when nothing is pending
  bool centre_pending_ = false;
};

class Application final : public App {
 public:
  Application(Context context, SetupHook setup, InvokeHandler handler);
  ~Application() override;

  Result<int> run() override;
  bool request_exit(int code) override;
  void cleanup_before_exit() override;
  const Context& context() const override { return context_; }
  Runtime& runtime() override { return runtime_; }
  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Result<std::shared_ptr<Window>> build_window(WindowOptions options) override;
  Result<void> emit(std::string_view event, const Json& payload) override;
  std::uint64_t listen(std::string_view event, EventListener listener) override;
  void unlisten(std::uint64_t id) override;
  Result<void> emit_to(std::string_view target, std::string_view event, const Json& payload) override;
  Result<void> run_on_main(std::function<void()> fn) override;

  Result<void> initialise();
  MainThread& main_thread() { return main_; }
  std::shared_ptr<WebViewWindow> find_window(std::string_view label);
  // Main thread: the window whose web view this is, or null.
  std::shared_ptr<WebViewWindow> find_window_of(WebKitWebView* web_view);

  // Main thread: a message from the window's web process; false when it is not a page call.
  // A call is answered exactly once, through a reply to the message.
  bool receive_call(WebViewWindow& window, WebKitUserMessage* message);
  // Main thread: one page call from a document of `origin`, checked and handed on.
  void dispatch(WebViewWindow& window, Invoke call, const PageOrigin& origin);
  // Main thread: a window's native side is gone.
  void window_destroyed(const std::string& label);
  // Main thread: the native objects of pages, and where menus are shown.
  ResourceTable& resources() { return resources_; }
  MenuBars& menu_bars() { return menu_bars_; }

 private:
  void deliver_to_pages(const std::string& event, const std::string& payload_json,
                        std::string_view only_label);
  void deliver_in_process(const std::string& event, const Json& payload);

  Context context_;
  SetupHook setup_;
  InvokeHandler handler_;
  Runtime runtime_;
  MainThread main_;
  WebKitWebContext* web_context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::atomic<int> exit_code_{0};
  bool ran_ = false;

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WebViewWindow>, std::less<>> windows_;

  ResourceTable resources_;
  MenuBars menu_bars_{*this};

  std::mutex listeners_mutex_;
  std::uint64_t next_listener_ = 1;
  std::map<std::uint64_t, std::pair<std::string, EventListener>> in_process_listeners_;
};

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool is_valid_event_name(std::string_view name);

}  // namespace shell
