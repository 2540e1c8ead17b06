// The start-up sign-in hand-off: a stored shared session becomes a ticket hand-off address.
#pragma once

#include <string>

namespace velka {

// The main window's first address: the hand-off address, or a copy of start_address.
std::string startup_handoff(const std::string& start_address);

}  // namespace velka
