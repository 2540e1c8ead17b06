#include "signin/switches.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <variant>

#include <shared_signin/signout.h>
#include <shared_signin/vault.h>

namespace velka {
namespace {

namespace ss = shared_signin;

constexpr std::string_view STATE_SWITCH = "--velka-signin-state";
constexpr std::string_view SIGNOUT_SWITCH = "--velka-signout";

bool has_switch(const std::vector<std::string>& command_line, std::string_view name) {
  return std::any_of(command_line.begin(), command_line.end(),
                     [name](const std::string& argument) { return argument == name; });
}

// The line, its stream and the status; the store is gone before the caller ends the process.
struct SwitchAnswer {
  std::string line;
  bool to_stderr = false;
  int status = 0;
};

SwitchAnswer state_query(ss::SigninStore& store) {
  // No lock, no request, nothing written: only a load.
  bool signed_in = false;
  try {
    signed_in = std::holds_alternative<ss::SharedRecord>(ss::vault_load(store.vault));
  } catch (...) {
    // Read as not signed in, like any other failure of the load.
  }
  return {signed_in ? "shared sign-in: signed in" : "shared sign-in: signed out", false, 0};
}

SwitchAnswer sign_out(ss::SigninStore& store) {
  std::variant<bool, ss::SigninError> result = ss::SigninError::no_vault();
  try {
    result = ss::sign_out_everywhere(store);
  } catch (...) {
    // The lock went with the unwinding; the record may still be there, so this is no sign-out.
  }
  if (const auto* error = std::get_if<ss::SigninError>(&result)) {
    return {"shared sign-in: sign-out failed (" + error->text() + ")", true, 2};
  }
  return {std::get<bool>(result) ? "shared sign-in: signed out (record removed)"
                                 : "shared sign-in: signed out (no record)",
          false, 0};
}

}  // namespace

void run_signin_switches(const std::vector<std::string>& command_line) {
  const bool state = has_switch(command_line, STATE_SWITCH);
  if (!state && !has_switch(command_line, SIGNOUT_SWITCH)) return;

  SwitchAnswer answer;
  {
    ss::SigninStore store = ss::default_signin_store();
    answer = state ? state_query(store) : sign_out(store);
    std::ostream& stream = answer.to_stderr ? std::cerr : std::cout;
    stream << answer.line << '\n';
    stream.flush();
  }
  std::exit(answer.status);
}

}  // namespace velka
