/*
 * Finds the function behind a page command's name and runs it. invoke_handler asks route_for for a
 * route: an unknown name gives false, an Inline route runs before invoke_handler returns, and a
 * Task route moves the call into a task on the application's runtime.
 */
#include "main/invoke_handler.h"

#include <utility>

#include "main/own_page.h"
#include "main/speech.h"
#include "main/update_commands.h"
#include "main/window_commands.h"
#include "signin/signin_commands.h"

namespace velka {
namespace {

constexpr CommandRoute at_once(CommandEntry entry) { return {entry, CommandRoute::Runs::Inline}; }
constexpr CommandRoute as_task(CommandEntry entry) { return {entry, CommandRoute::Runs::Task}; }

}  // namespace

// Names are grouped by length, so a new name belongs under the case that equals its byte count;
// under another it would not be found. "velka_gate_open" has 15 bytes and sits under 15.
std::optional<CommandRoute> route_for(std::string_view command) {
  // One length test, then one fixed-length comparison per candidate of that length.
  switch (command.size()) {
    case 8:
      if (command == "tts_stop") return at_once(tts_stop);
      break;
    case 9:
      if (command == "tts_speak") return at_once(tts_speak);
      break;
    case 13:
      if (command == "tts_available") return at_once(tts_available);
      break;
    case 15:
      if (command == "velka_gate_open") return at_once(velka_gate_open);
      if (command == "velka_gate_show") return at_once(velka_gate_open);
      if (command == "velka_app_ready") return at_once(velka_app_ready);
      break;
    case 16:
      if (command == "velka_window_ctl") return as_task(velka_window_ctl);
      break;
    case 17:
      if (command == "velka_open_window") return as_task(velka_open_window);
      if (command == "velka_signin_mint") return as_task(velka_signin_mint);
      break;
    case 18:
      if (command == "velka_update_begin") return at_once(velka_update_begin);
      if (command == "velka_update_chunk") return at_once(velka_update_chunk);
      if (command == "velka_signin_state") return at_once(velka_signin_state);
      if (command == "velka_signin_share") return as_task(velka_signin_share);
      break;
    case 19:
      if (command == "velka_signin_forget") return as_task(velka_signin_forget);
      break;
    case 20:
      if (command == "velka_update_install") return at_once(velka_update_install);
      break;
    case 21:
      if (command == "velka_open_app_window") return at_once(velka_open_app_window);
      break;
    case 24:
      if (command == "velka_signin_forget_here") return as_task(velka_signin_forget_here);
      break;
    default:
      break;
  }
  // Reached for an unlisted length and also, through `break`, for a listed length whose names all
  // differ.
  return std::nullopt;
}

bool invoke_handler(shell::Invoke& call) {
  auto route = route_for(call.command);
  if (!route) return false;
  // A Task route whose call has no application falls through to the direct call below, so the
  // command still runs.
  if (route->runs == CommandRoute::Runs::Task && call.app != nullptr) {
    // Fetched before the capture below moves `call` away, so the moved-from object is not read
    // again.
    shell::Runtime& runtime = call.app->runtime();
    // The task owns the call, because the caller's object may be gone when it runs. It is
    // `mutable` since an entry takes a non-const Invoke.
    runtime.spawn([entry = route->entry, moved = std::move(call)]() mutable { entry(moved); });
    return true;
  }
  route->entry(call);
  return true;
}

}  // namespace velka
