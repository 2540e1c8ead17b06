#include "main/startup_handoff.h"

namespace velka {

std::string startup_handoff(const std::string& start_address) { return start_address; }

}  // namespace velka
