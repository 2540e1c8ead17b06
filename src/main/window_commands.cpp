#include "main/window_commands.h"

#include <algorithm>
#include <utility>

#include <velka/settings.h>
#include <weburl/url.h>

#include "main/boot_script.h"
#include "main/panel_host.h"

namespace velka {
namespace {

struct SizeRange {
  double fallback;
  double low;
  double high;
};

constexpr SizeRange CTL_WIDTH{1280, 320, 7680};
constexpr SizeRange CTL_HEIGHT{800, 240, 4320};
constexpr SizeRange NEW_WIDTH{1280, 480, 7680};
constexpr SizeRange NEW_HEIGHT{800, 360, 4320};

double sized(std::optional<double> given, const SizeRange& range) {
  return sized_or(given, range.fallback, range.low, range.high);
}

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

shell::Result<void> resize(shell::Window& window, std::optional<double> width,
                           std::optional<double> height) {
  const shell::Size size{sized(width, CTL_WIDTH), sized(height, CTL_HEIGHT)};
  // Leaving full screen or the maximised state may fail harmlessly (the window is in neither).
  (void)window.set_fullscreen(false);
  (void)window.unmaximize();
  auto set = window.set_inner_size(size);
  if (!set) return set;
  (void)window.center();
  return {};
}

shell::Result<void> bring_to_front(shell::Window& window) {
  (void)window.show();
  return window.set_focus();
}

shell::Result<void> run_window_op(shell::Window& window, std::string_view op,
                                  std::optional<double> width, std::optional<double> height) {
  if (op == "size") return resize(window, width, height);
  if (op == "close") return window.close();
  if (op == "front") return bring_to_front(window);
  if (op == "framed") return window.set_decorations(true);
  if (op == "frameless") return window.set_decorations(false);
  if (op == "maximize") return window.maximize();
  if (op == "fullscreen") return window.set_fullscreen(true);
  return shell::fail("velka_window_ctl: unknown op");
}

void answer(shell::Invoke& call, const shell::Result<void>& outcome) {
  if (outcome) {
    call.responder.resolve(nullptr);
  } else {
    call.responder.reject(outcome.error());
  }
}

// The parsed address when it is https on the panel's host, else the refusal text.
shell::Result<std::string> panel_window_address(const std::string& url) {
  auto panel = weburl::parse(PANEL_ADDRESS);
  if (!panel) return shell::fail("velka_open_window: no panel address");
  auto requested = weburl::parse(url);
  if (!requested) return shell::fail("velka_open_window: bad address");
  if (!is_https_on_panel_host(*requested, *panel)) {
    return shell::fail("velka_open_window: foreign host refused");
  }
  return std::string(requested->href());
}

}  // namespace

double sized_or(std::optional<double> given, double fallback, double low, double high) {
  if (!given) return fallback;
  return std::clamp(*given, low, high);
}

std::string sanitize_window_label(const std::optional<std::string>& label) {
  std::string kept;
  if (label) {
    for (char c : *label) {
      if (kept.size() == MAX_WINDOW_LABEL) break;
      if (is_label_char(c)) kept.push_back(c);
    }
  }
  if (kept.empty()) return std::string(DEFAULT_WINDOW_LABEL);
  return kept;
}

void velka_window_ctl(shell::Invoke& call) {
  auto window = shell::args::window(call);
  if (!window) return call.responder.reject(window.error());
  auto op = shell::args::text(call, "op");
  if (!op) return call.responder.reject(op.error());
  auto width = shell::args::optional_number(call, "width");
  if (!width) return call.responder.reject(width.error());
  auto height = shell::args::optional_number(call, "height");
  if (!height) return call.responder.reject(height.error());

  answer(call, run_window_op(*window.value(), op.value(), width.value(), height.value()));
}

void velka_open_window(shell::Invoke& call) {
  auto url = shell::args::text(call, "url");
  if (!url) return call.responder.reject(url.error());
  auto width = shell::args::optional_number(call, "width");
  if (!width) return call.responder.reject(width.error());
  auto height = shell::args::optional_number(call, "height");
  if (!height) return call.responder.reject(height.error());
  auto label = shell::args::optional_text(call, "label");
  if (!label) return call.responder.reject(label.error());
  auto title = shell::args::optional_text(call, "title");
  if (!title) return call.responder.reject(title.error());
  if (call.app == nullptr) return call.responder.reject("velka_open_window: no application");

  auto address = panel_window_address(url.value());
  if (!address) return call.responder.reject(address.error());

  std::string window_label = sanitize_window_label(label.value());
  if (auto existing = call.app->window(window_label)) {
    (void)existing->show();
    (void)existing->set_focus();
    return call.responder.resolve(nullptr);
  }

  shell::WindowOptions options;
  options.label = std::move(window_label);
  options.target = {shell::WindowTarget::Kind::External, std::move(address.value())};
  options.title = title.value() ? std::move(*title.value()) : std::string(DEFAULT_WINDOW_TITLE);
  options.inner_size = {sized(width.value(), NEW_WIDTH), sized(height.value(), NEW_HEIGHT)};
  options.focus = true;
  options.init_script = window_boot_script_second();

  auto built = call.app->build_window(std::move(options));
  if (!built) return call.responder.reject(built.error());
  (void)built.value()->set_focus();
  call.responder.resolve(nullptr);
}

}  // namespace velka
