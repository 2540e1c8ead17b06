// The command-line switches --velka-signin-state and --velka-signout.
#pragma once

#include <string>
#include <vector>

namespace velka {

// Returns when neither switch is on the command line; otherwise answers and ends the process.
void run_signin_switches(const std::vector<std::string>& command_line);

}  // namespace velka
