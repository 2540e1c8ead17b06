// Invoke round trip of a cheap command against a bare reply-capable message round trip in
// the same web view and the same run. Prints p50 and p99 of both and their ratio.
// The page's clock is coarse (1 ms), so the native side times the loops: in a loop that
// waits for each answer before the next call, the time between two arrivals is one round
// trip, page to native and back.
// Run: xvfb-run -a build/invoke-bench [calls]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/app.h"

namespace {

// Both loops run in blocks that alternate, so drift of the machine touches both alike.
constexpr std::string_view PAGE_TEMPLATE = R"HTML(<!doctype html>
<html><head><title>invoke bench</title></head><body><script>
const CALLS = @CALLS@, BLOCK = 500;
const bare = window.webkit.messageHandlers.bench_bare;
(async () => {
  // Blocks alternate, so drift of the machine touches both loops alike; block 0 warms up.
  for (let block = 0; block <= CALLS / BLOCK; block++) {
    for (let i = 0; i <= BLOCK; i++) await bare.postMessage(block * 1000000 + i);
    for (let i = 0; i <= BLOCK; i++) await __SHELL__.invoke('ping', {i: block * 1000000 + i});
  }
  await __SHELL__.invoke('report', {});
})().catch(e => __SHELL__.invoke('report', {error: String(e)}));
</script></body></html>
)HTML";

struct Timings {
  std::int64_t last_at = 0;
  std::vector<double> round_trips_ms;
  // Call i arrives one round trip after call i-1 of the same block; the first of a block
  // (and the warm-up block) starts no interval.
  void arrived(std::uint64_t sequence) {
    std::int64_t now = g_get_monotonic_time();
    if (sequence % 1000000 != 0 && sequence >= 1000000) {
      round_trips_ms.push_back(static_cast<double>(now - last_at) / 1000.0);
    }
    last_at = now;
  }
  double percentile(double p) {
    std::sort(round_trips_ms.begin(), round_trips_ms.end());
    auto at = static_cast<std::size_t>(p * static_cast<double>(round_trips_ms.size()));
    return round_trips_ms[std::min(at, round_trips_ms.size() - 1)];
  }
};

Timings bare_timings, invoke_timings;

gboolean bare_reply_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  bare_timings.arrived(static_cast<std::uint64_t>(jsc_value_to_double(value)));
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string calls = argc > 1 ? argv[1] : "10000";
  static std::string page(PAGE_TEMPLATE);
  page.replace(page.find("@CALLS@"), 7, calls);

  shell::Context context;
  context.settings.product_name = "invoke-bench";
  context.settings.identifier = "org.example.invokebench";
  context.assets.emplace("/index.html", shell::Asset{"text/html", page});
  context.global_scripts = std::vector<std::string>{std::string(shell::global_script_interface())};
  shell::CommandGrant grant;
  grant.windows.push_back(shell::Glob::compile("main").value());
  grant.origin.local = true;
  for (const char* name : {"ping", "report"}) context.capability.allowed[name] = {grant};

  int status = 1;
  auto handler = [&status](shell::Invoke& call) {
    if (call.command == "ping") {
      invoke_timings.arrived(std::get<shell::Json>(call.payload)["i"].get<std::uint64_t>());
      call.responder.resolve(nullptr);
      return true;
    }
    if (call.command == "report") {
      const auto& r = std::get<shell::Json>(call.payload);
      if (r.contains("error")) {
        std::printf("error: %s\n", r["error"].get<std::string>().c_str());
      } else {
        double bare50 = bare_timings.percentile(0.5), bare99 = bare_timings.percentile(0.99);
        double invoke50 = invoke_timings.percentile(0.5), invoke99 = invoke_timings.percentile(0.99);
        std::printf("round trips per loop: %zu\n", invoke_timings.round_trips_ms.size());
        std::printf("bare message  p50 %.4f ms  p99 %.4f ms\n", bare50, bare99);
        std::printf("invoke        p50 %.4f ms  p99 %.4f ms\n", invoke50, invoke99);
        std::printf("ratio         p50 %.3f     p99 %.3f\n", invoke50 / bare50, invoke99 / bare99);
        status = 0;
      }
      call.responder.resolve(nullptr);
      call.app->request_exit(status);
      return true;
    }
    return false;
  };
  auto setup = [](shell::App& app) -> shell::Result<void> {
    shell::WindowOptions options;
    options.label = "main";
    options.visible = true;
    options.target = {shell::WindowTarget::Kind::Asset, "index.html"};
    auto built = app.build_window(options);
    if (!built) return shell::fail(built.error());
    return built.value()->with_webview([](WebKitWebView* view) {
      WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
      webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench_bare", nullptr);
      g_signal_connect(manager, "script-message-with-reply-received::bench_bare", G_CALLBACK(bare_reply_cb),
                       nullptr);
    });
  };
  auto app = shell::App::build(std::move(context), setup, handler);
  if (!app) {
    std::fprintf(stderr, "invoke-bench: %s\n", app.error().c_str());
    return 1;
  }
  auto code = app.value()->run();
  if (!code) {
    std::fprintf(stderr, "invoke-bench: %s\n", code.error().c_str());
    return 1;
  }
  return code.value();
}
