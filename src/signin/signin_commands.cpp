#include "signin/signin_commands.h"

namespace velka {

void velka_signin_state(shell::Invoke& call) { call.responder.reject("not implemented"); }
void velka_signin_mint(shell::Invoke& call) { call.responder.reject("not implemented"); }
void velka_signin_share(shell::Invoke& call) { call.responder.reject("not implemented"); }
void velka_signin_forget(shell::Invoke& call) { call.responder.reject("not implemented"); }
void velka_signin_forget_here(shell::Invoke& call) { call.responder.reject("not implemented"); }

}  // namespace velka
