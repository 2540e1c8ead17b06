// Starting outside programs: separate argument texts, never a command interpreter.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace velka {

struct ChildOptions {
  bool search_path = true;      // look `argv[0]` up in PATH
  bool discard_output = false;  // standard output and error to /dev/null; input is inherited
};

// The operating system's description of `error_number`, then " (os error N)".
std::string os_error_text(int error_number);

// Starts `argv[0]` with `argv` as its arguments. The child starts with the default signal mask
// and dispositions, not the ones this process runs with (SIGPIPE is ignored here).
shell::Result<pid_t> start_child(const std::vector<std::string>& argv, ChildOptions options);

// Waits for the child; gives its exit status, or nothing when it could not be waited for or a
// signal ended it.
std::optional<int> wait_for_child(pid_t pid);

// The child runs on by itself; a detached waiter collects it so that no zombie stays behind.
void reap_child_later(pid_t pid);

}  // namespace velka
