// The application's one invoke handler: maps a page command's name to its entry and
// decides whether it runs inline or as a task on the shell's runtime.
#pragma once

#include <optional>
#include <string_view>

#include <shell/app.h>

namespace velka {

using CommandEntry = void (*)(shell::Invoke& call);

struct CommandRoute {
  enum class Runs { Inline, Task };
  CommandEntry entry = nullptr;
  Runs runs = Runs::Inline;
};

// The route of a command name, matched whole, byte for byte; none for unknown names.
std::optional<CommandRoute> route_for(std::string_view command);

// True when the call was taken (it is answered now or by its task); false leaves the call
// untouched for the shell's not-found answer.
bool invoke_handler(shell::Invoke& call);

}  // namespace velka
