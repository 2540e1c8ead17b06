// The shell's own command groups: paths, events, window questions, web-view questions,
// application, resources, images and menus. The tray group is not registered, so its names
// answer the not-found error.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace shell {

class Application;

// One built-in command; it runs on the main thread and answers `call` exactly once.
using BuiltinCommand = void (*)(Application&, Invoke&);
struct NamedBuiltin {
  std::string_view name;
  BuiltinCommand run;
};

// The groups kept in files of their own.
std::span<const NamedBuiltin> path_builtins();
std::span<const NamedBuiltin> resources_builtins();
std::span<const NamedBuiltin> image_builtins();
std::span<const NamedBuiltin> menu_builtins();

// Main thread: runs the built-in command `call.command` and answers it; false when no
// built-in of that name is registered (the call is then left unanswered).
bool run_builtin_command(Application& app, Invoke& call);

// Every registered built-in command name.
std::vector<std::string_view> builtin_command_names();

}  // namespace shell
