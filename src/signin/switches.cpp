#include "signin/switches.h"

namespace velka {

void run_signin_switches(const std::vector<std::string>&) {}

}  // namespace velka
