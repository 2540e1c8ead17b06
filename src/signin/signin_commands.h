// The panel page's commands for the sign-in shared with the platform's other desktop apps.
#pragma once

#include <shell/app.h>

namespace velka {

void velka_signin_state(shell::Invoke& call);
void velka_signin_mint(shell::Invoke& call);
void velka_signin_share(shell::Invoke& call);
void velka_signin_forget(shell::Invoke& call);
void velka_signin_forget_here(shell::Invoke& call);

}  // namespace velka
