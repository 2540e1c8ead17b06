// Page calls through the web extension's native function, in a real window.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <thread>

#include "shell/app.h"

namespace {

constexpr std::string_view PAGE = "<!doctype html>\n<html><head><title>calls</title></head><body></body></html>\n";

// Each call carries more than 64 KiB; `done` reports what came back.
constexpr const char* CALLS = R"JS((async () => {
  const big = 'x'.repeat(70000);
  const out = [];
  const bytes = new Uint8Array(70000).fill(200);
  for (const name of ['twice', 'dropped', 'worker', 'race', 'bytes', 'thrown', 'unknown']) {
    try { out.push(['ok', await __SHELL__.invoke(name, name === 'bytes' ? bytes : {big})]); }
    catch (e) { out.push(['error', e]); }
  }
  // A body of another kind to the shell's scheme is never read, and the program keeps going.
  try { await fetch('shell://localhost/__invoke', {method: 'POST', body: new Blob(['k'.repeat(40)])}); out.push('fetched'); }
  catch (e) { out.push(['fetch failed', e.name]); }
  await __SHELL__.invoke('done', {out});
})();)JS";

// Shared by the setup, which stores the app, and the handler, which stores the page's report and
// uses the app to end the run.
struct Seen {
  shell::App* app = nullptr;
  shell::Json out;
};

shell::Context calls_context(const std::vector<std::string>& commands) {
  shell::Context context;
  context.settings.product_name = "unit";
  context.settings.identifier = "org.example.shellunit";
  context.assets.emplace("/index.html", shell::Asset{"text/html", PAGE});
  context.global_scripts = std::vector<std::string>{std::string(shell::global_script_interface())};
  shell::CommandGrant grant;
  grant.windows.push_back(shell::Glob::compile("main").value());
  grant.origin.local = true;
  // Every name the page calls gets a grant, `unknown` too, so that its refusal comes from the
  // handler not knowing it and not from a lack of permission.
  for (const auto& name : commands) context.capability.allowed[name] = {grant};
  return context;
}

// False means that the name is not served here, which the page sees as `command unknown not
// found`.
bool handle(Seen& seen, shell::Invoke& call) {
  const std::string& name = call.command;
  if (name == "twice") {
    // The first answer counts; the page must see `first`, with the two later ones ignored.
    call.responder.resolve("first");
    call.responder.resolve("second");
    call.responder.reject("third");
  } else if (name == "dropped") {
    // Nothing answers; the shell does when the last responder goes.
  } else if (name == "worker") {
    // The size is taken before the thread starts, because `call` is only a reference and may be
    // gone by the time the thread wakes. The responder is captured by value, so a copy outlives
    // the handler and keeps the call open.
    auto size = std::get<shell::Json>(call.payload)["big"].get_ref<const std::string&>().size();
    std::thread([responder = call.responder, size] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      responder.resolve(size);
    }).detach();
  } else if (name == "race") {
    // Either thread may win, so the test accepts both answers, but exactly one of them.
    std::thread one([responder = call.responder] { responder.resolve("resolved"); });
    std::thread two([responder = call.responder] { responder.reject("rejected"); });
    one.join();
    two.join();
  } else if (name == "bytes") {
    // A payload that came as JSON gives a null pointer and the answer [0, 0], which fails the
    // comparison without throwing. The expected sum is 70000 x 200 = 14000000.
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload);
    std::uint64_t sum = 0;
    if (bytes) for (auto b : *bytes) sum += b;
    call.responder.resolve(shell::Json::array({bytes ? bytes->size() : 0, sum}));
  } else if (name == "thrown") {
    // The exception's text does not reach the page, which gets only `command thrown failed`.
    throw std::runtime_error("handler threw");
  } else if (name == "done") {
    seen.out = std::get<shell::Json>(call.payload)["out"];
    call.responder.resolve(nullptr);
    // Ends the run with code 0, which tells a finished page from the timeout's 99.
    seen.app->request_exit(0);
  } else {
    return false;
  }
  return true;
}

TEST(ShellInvokeChannel, CallsAreAnsweredExactlyOnceWhoeverAnswers) {
  Seen seen;
  auto built = shell::App::build(
      calls_context({"twice", "dropped", "worker", "race", "bytes", "thrown", "unknown", "done"}),
      [&](shell::App& app) -> shell::Result<void> {
        seen.app = &app;
        // If the page never calls `done`, the loop ends after 30 seconds with 99, so the test
        // fails and does not hang.
        g_timeout_add_seconds(
            30, [](gpointer data) -> gboolean {
              static_cast<shell::App*>(data)->request_exit(99);
              return G_SOURCE_REMOVE;
            },
            &app);
        shell::WindowOptions options;
        options.label = "main";
        options.target = {shell::WindowTarget::Kind::Asset, "index.html"};
        auto window = app.build_window(options);
        if (!window) return shell::fail(window.error());
        return window.value()->with_webview([](WebKitWebView* view) {
          // The plus turns the lambda, which captures nothing, into the plain function pointer
          // that G_CALLBACK can cast.
          g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
            // The signal fires at several stages of a load; acting on the last one alone runs the
            // calls once, on a complete page.
            if (event != WEBKIT_LOAD_FINISHED) return;
            webkit_web_view_evaluate_javascript(view, CALLS, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
          }), nullptr);
        });
      },
      [&](shell::Invoke& call) { return handle(seen, call); });
  ASSERT_TRUE(built.ok()) << built.error();
  auto code = built.value()->run();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
  ASSERT_TRUE(seen.out.is_array()) << seen.out.dump();
  // Seven invoked names and one entry for the fetch, in the order of the script. Checked with
  // ASSERT because the lines below index into it.
  ASSERT_EQ(seen.out.size(), 8u) << seen.out.dump();
  EXPECT_EQ(seen.out[0], shell::Json::parse(R"(["ok", "first"])"));
  EXPECT_EQ(seen.out[1], shell::Json::parse(R"(["error", "command dropped gave no answer"])"));
  EXPECT_EQ(seen.out[2], shell::Json::parse(R"(["ok", 70000])"));
  EXPECT_TRUE(seen.out[3] == shell::Json::parse(R"(["ok", "resolved"])") ||
              seen.out[3] == shell::Json::parse(R"(["error", "rejected"])"))
      << seen.out[3].dump();
  EXPECT_EQ(seen.out[4], shell::Json::parse(R"(["ok", [70000, 14000000]])"));
  EXPECT_EQ(seen.out[5], shell::Json::parse(R"(["error", "command thrown failed"])"));
  EXPECT_EQ(seen.out[6], shell::Json::parse(R"(["error", "command unknown not found"])"));
  EXPECT_EQ(seen.out[7], shell::Json::parse(R"(["fetch failed", "TypeError"])"));
}

}  // namespace
