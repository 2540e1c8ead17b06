// The shell's own command groups granted by default: application, events, window questions
// and web-view questions. Other groups (paths, images, resources, menus, tray) are not
// registered, so their names answer the not-found error.
#pragma once

#include <string_view>
#include <vector>

#include "shell/app.h"

namespace shell {

class Application;

// Main thread: runs the built-in command `call.command` and answers it; false when no
// built-in of that name is registered (the call is then left unanswered).
bool run_builtin_command(Application& app, Invoke& call);

// Every registered built-in command name.
std::vector<std::string_view> builtin_command_names();

}  // namespace shell
