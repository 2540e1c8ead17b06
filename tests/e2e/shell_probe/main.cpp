// A small program on the shell alone: one window at argv[1] ("local" for the shell's own
// page), a permissive but real capability, and a few cheap commands for the tests.
#include <atomic>
#include <cstdio>
#include <string>

#include "shell/app.h"
#include "shell/core_commands.h"

namespace {

// Served under /index.html when the probe starts with "local".
constexpr std::string_view LOCAL_PAGE =
    "<!doctype html>\n<html><head><title>probe local</title></head><body>probe</body></html>\n";

// One count for the whole process, shared by every window and never reset; atomic, so calls from
// several threads are all counted.
std::atomic<std::uint64_t> recorded_calls{0};

// Gives each listed command the same three grants: the local page, the app host and the subdomain
// pattern. All of them are tied to the windows "main" and "probe-*", so a window opened as
// "probe-2" is covered, while one labelled "other" matches no grant here.
shell::Capability probe_capability(const std::vector<std::string>& commands) {
  std::vector<shell::Glob> windows;
  // value() relies on these fixed patterns compiling; a pattern added here must be valid too.
  for (const char* pattern : {"main", "probe-*"}) windows.push_back(shell::Glob::compile(pattern).value());
  std::vector<shell::CommandGrant> grants;
  shell::CommandGrant local;
  local.windows = windows;
  local.origin.local = true;
  grants.push_back(local);
  for (const char* pattern : {"https://app.velka.ir", "https://*.velka.ir"}) {
    shell::CommandGrant remote;
    remote.windows = windows;
    remote.origin.remote = shell::UrlPattern::compile(pattern).value();
    grants.push_back(remote);
  }
  shell::Capability capability;
  for (const auto& name : commands) capability.allowed[name] = grants;
  capability.own_manifest = true;
  return capability;
}

// echo: answers its arguments (or the byte count of a raw payload). fail: rejects with
// `message`. record / recorded: count calls. later: answers from a worker thread. emit:
// sends `event` with `payload` to every listening page. open: a window labelled `label` at `url`.
bool handle(shell::Invoke& call) {
  if (call.command == "echo") {
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload)) {
      call.responder.resolve(shell::Json{{"bytes", bytes->size()}});
    } else {
      // Moves the arguments out of the call, so the payload must not be read after this.
      call.responder.resolve(std::move(std::get<shell::Json>(call.payload)));
    }
    return true;
  }
  if (call.command == "fail") {
    auto message = shell::args::text(call, "message");
    // Rejects either way: without a readable `message`, the reader's own error becomes the
    // rejection text.
    call.responder.reject(message ? message.value() : message.error());
    return true;
  }
  if (call.command == "record") {
    // Answers the count including this call, so the first one gets 1.
    call.responder.resolve(++recorded_calls);
    return true;
  }
  if (call.command == "recorded") {
    call.responder.resolve(recorded_calls.load());
    return true;
  }
  if (call.command == "later") {
    // The responder is copied into the job, so the worker does not touch `call`, which may be gone
    // by then.
    call.app->runtime().spawn([responder = call.responder] { responder.resolve("from a worker"); });
    return true;
  }
  if (call.command == "emit") {
    auto event = shell::args::text(call, "event");
    if (!event) {
      call.responder.reject(event.error());
      return true;
    }
    // The named argument was read above, so the payload is known to hold JSON here.
    const auto& object = std::get<shell::Json>(call.payload);
    auto found = object.find("payload");
    // Without a `payload` argument the listeners get null.
    auto sent = call.app->emit(event.value(), found == object.end() ? shell::Json() : *found);
    if (sent) call.responder.resolve(nullptr); else call.responder.reject(sent.error());
    return true;
  }
  if (call.command == "open") {
    auto label = shell::args::text(call, "label");
    auto url = shell::args::text(call, "url");
    if (!label || !url) {
      // When both arguments are unreadable, the label's error is the one reported.
      call.responder.reject(!label ? label.error() : url.error());
      return true;
    }
    shell::WindowOptions options;
    options.label = label.value();
    options.title = label.value();
    options.target = {shell::WindowTarget::Kind::External, url.value()};
    auto built = call.app->build_window(options);
    if (built) call.responder.resolve(nullptr); else call.responder.reject(built.error());
    return true;
  }
  // Reached by names without a branch above. "nothing" is granted in main but not handled here,
  // which gives tests a command that passes the capability and still finds no handler.
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string start = argc > 1 ? argv[1] : "local";
  std::vector<std::string> commands{"echo", "fail", "record", "recorded", "later", "emit", "open", "nothing"};
  // Adds the shell's own commands that are marked as default, so they get the same grants as the
  // probe's.
  for (const auto& group : shell::core::CORE_GROUPS) {
    for (const auto& command : group.commands) {
      if (command.in_default) commands.emplace_back(command.name);
    }
  }

  shell::Context context;
  context.settings.product_name = "shell-probe";
  context.settings.version = "0.0.1";
  context.settings.identifier = "org.example.shellprobe";
  context.package.name = "shell-probe";
  context.package.version = {0, 0, 1, "", ""};
  context.capability = probe_capability(commands);
  context.assets.emplace("/index.html", shell::Asset{"text/html", LOCAL_PAGE});
  context.global_scripts = std::vector<std::string>{std::string(shell::global_script_interface())};

  // Captures `start` by value, so the callback does not depend on main's local variable.
  auto setup = [start](shell::App& app) -> shell::Result<void> {
    shell::WindowOptions options;
    options.label = "main";
    options.title = "shell probe";
    // The asset is named without the leading slash that its key in context.assets has. Any start
    // other than "local" is passed on as an external address.
    options.target = start == "local" ? shell::WindowTarget{shell::WindowTarget::Kind::Asset, "index.html"}
                                      : shell::WindowTarget{shell::WindowTarget::Kind::External, start};
    auto built = app.build_window(options);
    if (!built) return shell::fail(built.error());
    // Printed only after the window was built, so a test can wait for this line on standard error
    // before it goes on.
    std::fprintf(stderr, "shell-probe: ready\n");
    return {};
  };
  auto app = shell::App::build(std::move(context), setup, handle);
  // A failed build and a failed run both print their text and exit with 101; otherwise the run's
  // own code becomes the exit status.
  if (!app) {
    std::fprintf(stderr, "shell-probe: %s\n", app.error().c_str());
    return 101;
  }
  auto code = app.value()->run();
  if (!code) {
    std::fprintf(stderr, "shell-probe: %s\n", code.error().c_str());
    return 101;
  }
  return code.value();
}
