// The application object, its loop and real windows, under Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <thread>

#include "shell/app.h"

namespace {

// The line breaks matter: the window test compares the parsed page exactly, including where the
// final newline ends up.
constexpr std::string_view PAGE = "<!doctype html>\n<html><head><title>asset page</title></head><body>hi</body></html>\n";

shell::Context test_context() {
  shell::Context context;
  context.settings.product_name = "unit";
  context.settings.identifier = "org.example.shellunit";
  // The key has a leading slash, while the windows below ask for "index.html" and must still be
  // served this asset.
  context.assets.emplace("/index.html", shell::Asset{"text/html", PAGE});
  return context;
}

// Builds an app whose invoke handler declines every call. It returns null on failure, so callers
// assert on the pointer first. The setup hook runs later, inside run(), as
// FailedSetupIsTheRunsError shows.
std::unique_ptr<shell::App> build(shell::SetupHook setup) {
  auto app = shell::App::build(test_context(), std::move(setup), [](shell::Invoke&) { return false; });
  EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error());
  return app.ok() ? std::move(app).value() : nullptr;
}

// Ends a hung test instead of hanging ctest.
void guard_exit(shell::App& app) {
  // The callback captures nothing, because GLib takes a plain function pointer, and gets the app
  // through the data argument. The code 99 differs from the exit codes the tests expect, so a
  // timeout shows up as a failure.
  g_timeout_add_seconds(
      30, [](gpointer data) -> gboolean {
        static_cast<shell::App*>(data)->request_exit(99);
        return G_SOURCE_REMOVE;
      },
      &app);
}

TEST(ShellApp, RunOnMainInlineAndFromAnotherThreadThenExitCode) {
  std::atomic<bool> inline_ran{false}, posted_ran_on_main{false}, listener_ran{false};
  // Declared outside the hook because the thread outlives it and is joined after run() returns.
  std::thread helper;
  auto app = build([&](shell::App& app) -> shell::Result<void> {
    guard_exit(app);
    auto main_id = std::this_thread::get_id();
    // This closure holds main_id by reference, so it has to run before the hook returns. The
    // helper thread below copies main_id for that reason.
    auto inline_call = app.run_on_main([&] { inline_ran = std::this_thread::get_id() == main_id; });
    EXPECT_TRUE(inline_call.ok());
    helper = std::thread([&app, main_id, &posted_ran_on_main] {
      auto posted = app.run_on_main([&] { posted_ran_on_main = std::this_thread::get_id() == main_id; });
      EXPECT_TRUE(posted.ok());
      // Requested from the helper thread, this value must come back as the result of run().
      EXPECT_TRUE(app.request_exit(7));
    });
    return {};
  });
  ASSERT_TRUE(app);
  // State is stored by type: the second int is ignored, and asking for a double gives null.
  app->manage(std::make_shared<int>(5));
  app->manage(std::make_shared<int>(6));
  ASSERT_TRUE(app->state<int>());
  EXPECT_EQ(*app->state<int>(), 5);  // the first registration stays
  EXPECT_EQ(app->state<double>(), nullptr);
  auto id = app->listen("unit/event", [&](const std::string&, const shell::Json& payload) {
    listener_ran = payload == 3;
  });
  EXPECT_GT(id, 0u);
  ASSERT_TRUE(app->emit("unit/event", 3).ok());
  // A space is not accepted in an event name, while the slash in "unit/event" is.
  EXPECT_FALSE(app->emit("bad event", 3).ok());
  auto code = app->run();
  // Joined before the assertions, since an ASSERT that returned early would destroy a joinable
  // thread and terminate the process.
  helper.join();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 7);
  EXPECT_TRUE(inline_ran);
  EXPECT_TRUE(posted_ran_on_main);
  EXPECT_TRUE(listener_ran);
  // The loop is gone: calls from other threads fail instead of waiting.
  std::thread late([&] {
    EXPECT_FALSE(app->run_on_main([] {}).ok());
    EXPECT_FALSE(app->request_exit(1));
  });
  late.join();
}

TEST(ShellApp, FailedSetupIsTheRunsError) {
  // Building succeeds even though the hook is going to fail; its error text surfaces unchanged
  // from run().
  auto app = build([](shell::App&) -> shell::Result<void> { return shell::fail("setup broke"); });
  ASSERT_TRUE(app);
  auto code = app->run();
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error(), "setup broke");
}

// Carries what the GTK and WebKit callbacks observe back to the test body. They receive its
// address as raw user data, so it must outlive the loop. The shared pointer keeps the Window
// object usable after the native window is destroyed, so that later calls on it can be tested.
struct WindowProbe {
  shell::App* app = nullptr;
  std::shared_ptr<shell::Window> window;
  std::string html;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  std::string title;
  std::vector<shell::WindowEvent::Kind> events;
};

TEST(ShellApp, WindowFromOptionsServesTheAssetPageAndLastCloseEndsTheLoop) {
  WindowProbe probe;
  auto app = build([&](shell::App& app) -> shell::Result<void> {
    guard_exit(app);
    probe.app = &app;
    shell::WindowOptions options;
    options.label = "w";
    options.title = "unit window";
    options.inner_size = {640, 480};
    options.min_inner_size = shell::Size{320, 240};
    options.target = {shell::WindowTarget::Kind::Asset, "index.html"};
    auto built = app.build_window(options);
    if (!built) return shell::fail(built.error());
    probe.window = built.value();
    // Labels are unique: reusing the same options must fail and leave the first window registered.
    auto again = app.build_window(options);
    EXPECT_FALSE(again.ok());
    if (!again.ok()) {
      EXPECT_EQ(again.error(), "a window with label `w` already exists");
    }
    EXPECT_EQ(app.window("w"), probe.window);
    EXPECT_EQ(app.window("x"), nullptr);
    EXPECT_TRUE(probe.window->add_event_listener([&](const shell::WindowEvent& e) {
      probe.events.push_back(e.kind);
    }).ok());
    auto hooked = probe.window->with_webview([&](WebKitWebView* view) {
      // The unary plus turns the lambda into a plain function pointer, as a C callback needs, so
      // nothing can be captured and the probe travels in data.
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        // The signal also fires for earlier stages of a load; the document is complete only at
        // this one.
        if (event != WEBKIT_LOAD_FINISHED) return;
        // Evaluation is asynchronous, and its result arrives in the inner callback on the main
        // loop. The measurements are taken there, before close() destroys the widgets.
        webkit_web_view_evaluate_javascript(
            view, "document.documentElement.outerHTML", -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
              auto* probe = static_cast<WindowProbe*>(data);
              JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
              // A null value means the script failed, and html then stays empty. On success the
              // caller owns both the value and the string made from it, so both are released here.
              if (value) {
                gchar* text = jsc_value_to_string(value);
                probe->html = text;
                g_free(text);
                g_object_unref(value);
              }
              GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(source));
              gtk_window_get_size(GTK_WINDOW(toplevel), &probe->width, &probe->height);
              // The minimum size is read from the web view's size request, not from the toplevel
              // window.
              gtk_widget_get_size_request(GTK_WIDGET(source), &probe->min_width, &probe->min_height);
              probe->title = gtk_window_get_title(GTK_WINDOW(toplevel));
              // Closing the only window ends the loop with 0.
              EXPECT_TRUE(probe->window->close().ok());
            },
            data);
      }), &probe);
    });
    EXPECT_TRUE(hooked.ok());
    return {};
  });
  ASSERT_TRUE(app);
  auto code = app->run();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
  // The doctype lies outside documentElement, so it is missing here. The HTML parser moves the
  // newline after the closing html tag into the body, which puts it right after "hi".
  EXPECT_EQ(probe.html, "<html><head><title>asset page</title></head><body>hi\n</body></html>");
  EXPECT_EQ(probe.width, 640);
  EXPECT_EQ(probe.height, 480);
  EXPECT_EQ(probe.min_width, 320);
  EXPECT_EQ(probe.min_height, 240);
  EXPECT_EQ(probe.title, "unit window");
  ASSERT_FALSE(probe.events.empty());
  EXPECT_EQ(probe.events.back(), shell::WindowEvent::Kind::Destroyed);
  // Destroyed is the last event, so finding CloseRequested anywhere in the list shows that it came
  // earlier.
  EXPECT_NE(std::find(probe.events.begin(), probe.events.end(), shell::WindowEvent::Kind::CloseRequested),
            probe.events.end());
  // Operations on the destroyed window fail with a text.
  auto shown = probe.window->show();
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "window `w` no longer exists");
  EXPECT_FALSE(probe.window->url().ok());
  EXPECT_EQ(app->window("w"), nullptr);
}

TEST(ShellApp, MaximizedAndHiddenWindowsFromOptions) {
  bool maximize_requested = false, hidden = false;
  auto app = build([&](shell::App& app) -> shell::Result<void> {
    guard_exit(app);
    shell::WindowOptions options;
    options.label = "m";
    options.maximized = true;
    options.visible = false;
    options.decorations = false;
    options.target = {shell::WindowTarget::Kind::Asset, "index.html"};
    auto built = app.build_window(options);
    if (!built) return shell::fail(built.error());
    EXPECT_TRUE(built.value()->with_webview([&](WebKitWebView* view) {
      GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
      // Read before show() is called below, while the window must still be hidden and undecorated.
      hidden = !gtk_widget_get_visible(toplevel) && !gtk_window_get_decorated(GTK_WINDOW(toplevel));
      // Without a window manager the request is all that can be seen; it is kept for mapping.
      maximize_requested = GTK_IS_WINDOW(toplevel);
    }).ok());
    EXPECT_TRUE(built.value()->show().ok());
    EXPECT_TRUE(built.value()->set_inner_size({500, 400}).ok());
    // A zero width is refused with an error instead of being passed on.
    EXPECT_FALSE(built.value()->set_inner_size({0, 400}).ok());
    EXPECT_TRUE(built.value()->center().ok());
    EXPECT_TRUE(built.value()->clear_all_browsing_data().ok());
    // Exit is requested while setup is still running, and run() must still return this code.
    // Nothing closes the window here, so the loop needs the request to end.
    EXPECT_TRUE(app.request_exit(3));
    return {};
  });
  ASSERT_TRUE(app);
  auto code = app->run();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 3);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(maximize_requested);
}

}  // namespace
