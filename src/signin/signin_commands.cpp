/*
 * Serves the page's sign-in commands over a record kept in the vault that other apps share. The
 * state query is answered directly, while the commands that write or remove the record run on the
 * blocking pool through start_task and answer from a callback. Minting trades an access token for
 * a ticket and then joins the path of an adopted ticket: ticket, client session, stored record,
 * all under one hold of the device lock. Inside a task a failure is a SigninError; it becomes
 * plain text just before the page is answered.
 */
#include "signin/signin_commands.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <shared_signin/device_lock.h>
#include <shared_signin/net/client.h>
#include <shared_signin/record.h>
#include <shared_signin/signin_dir.h>
#include <shared_signin/signout.h>
#include <shared_signin/text.h>
#include <shared_signin/vault.h>
#include <velka/settings.h>
#include <weburl/url.h>

#include "main/own_page.h"
#include "signin/signin_log.h"
#include "signin/watch.h"

namespace velka {
namespace {

namespace ss = shared_signin;


// A blocking task's outcome: success with a boolean, or a failure.
using TaskOutcome = std::variant<bool, ss::SigninError>;
// What a command awaits: the task's outcome, or a failure text of its own ("worker").
using CommandOutcome = std::variant<bool, std::string>;

// The directory comes from the command, which looked it up before the task started; the task
// builds its own store around it.
ss::SigninStore task_store(const std::filesystem::path& dir) {
  return ss::SigninStore{ss::shared_vault_entry(), dir, ss::SIGNIN_LOCK_WAIT, ss::signin_http_client()};
}

// Keeps a rejected request apart from other network errors, which carry their own text on to the
// log and the page.
ss::SigninError from_net_error(ss::NetError error) {
  if (error == ss::NetError::Rejected) return ss::SigninError::refused();
  return ss::SigninError::other(std::string(ss::net_error_text(error)));
}

// Stores the record of a client session; the session's access token is not used.
TaskOutcome store_session(ss::SigninStore& store, const ss::ClientSession& session) {
  // A record that cannot be made counts as a vault failure too, so the page gets the same text for
  // both.
  auto record = ss::SharedRecord::make(session.user_id, session.refresh_token);
  if (!record) return ss::SigninError::no_vault();
  // vault_store's result tests true on failure, so this branch is the error path.
  if (ss::vault_store(store.vault, record->to_json())) return ss::SigninError::no_vault();
  return true;
}

// Runs under the device lock taken by record_task, so the request and the write that follows are
// one step for other holders of that lock.
TaskOutcome adopt_ticket(ss::SigninStore& store, std::string_view ticket) {
  auto session = ss::client_session(store.http, ticket);
  if (auto* error = std::get_if<ss::NetError>(&session)) return from_net_error(*error);
  return store_session(store, std::get<ss::ClientSession>(session));
}

// Makes two requests in a row under the same lock. If the first fails, nothing is adopted and the
// stored record stays as it was.
TaskOutcome mint_from_access(ss::SigninStore& store, std::string_view access) {
  auto ticket = ss::request_ticket(store.http, access);
  if (auto* error = std::get_if<ss::NetError>(&ticket)) return from_net_error(*error);
  return adopt_ticket(store, std::get<std::string>(ticket));
}

// The device lock is released before the caller logs anything.
TaskOutcome under_device_lock(ss::SigninStore& store,
                              const std::function<TaskOutcome(ss::SigninStore&)>& work) {
  // The wait is bounded by lock_wait. If no lock comes back, `work` is not run and the caller gets
  // "busy".
  auto acquired = ss::DeviceLock::acquire(store.dir, store.lock_wait);
  auto* lock = std::get_if<ss::DeviceLock>(&acquired);
  if (lock == nullptr) return ss::SigninError::busy();
  TaskOutcome outcome = work(store);
  lock->release();
  return outcome;
}

// Ignores the boolean, since mint and adopt succeed only by writing a record. Forget has two kinds
// of success and words its own lines.
void log_record_outcome(std::string_view step, const TaskOutcome& outcome) {
  if (const auto* error = std::get_if<ss::SigninError>(&outcome)) {
    write_signin_line(std::string(step) + ": " + error->text());
  } else {
    write_signin_line(std::string(step) + ": shared record written");
  }
}

// `empty_failure` is the failure for a blank secret, which needs neither the lock nor a request.
TaskOutcome record_task(const std::filesystem::path& dir, const std::string& secret,
                        std::string_view step, const char* empty_failure,
                        TaskOutcome (*work)(ss::SigninStore&, std::string_view)) {
  ss::SigninStore store = task_store(dir);
  // Starts as the blank-secret failure and is replaced only when the work runs. A secret of two
  // spaces therefore still logs a line for its step and fails with `empty_failure`.
  TaskOutcome outcome = ss::SigninError::other(empty_failure);
  if (!ss::trim_white_space(secret).empty()) {
    // The trim only decides emptiness; the secret goes out exactly as the page sent it.
    outcome = under_device_lock(store, [&](ss::SigninStore& held) { return work(held, secret); });
  }
  log_record_outcome(step, outcome);
  return outcome;
}

TaskOutcome mint_blocking(const std::filesystem::path& dir, const std::string& access) {
  return record_task(dir, access, "mint", "bad-token", mint_from_access);
}

TaskOutcome adopt_blocking(const std::filesystem::path& dir, const std::string& ticket) {
  return record_task(dir, ticket, "adopt", "bad-ticket", adopt_ticket);
}

// Both booleans are successes: true when a record was removed, false when there was none. The page
// receives that value unchanged.
TaskOutcome forget_blocking(const std::filesystem::path& dir) {
  ss::SigninStore store = task_store(dir);
  std::variant<bool, ss::SigninError> result = ss::sign_out_everywhere(store);
  if (const auto* error = std::get_if<ss::SigninError>(&result)) {
    write_signin_line("forget: " + error->text());
  } else {
    write_signin_line(std::get<bool>(result) ? "forget: record removed" : "forget: no record");
  }
  return result;
}

using Then = std::function<void(CommandOutcome)>;

// Starts `job` on the blocking pool; `then` gets its outcome there. The calling worker does not
// wait, so other task commands run while the job sleeps on the lock or the network.
void start_task(shell::Invoke& call, std::function<TaskOutcome()> job, Then then) {
  // Without an app there is no pool to run on, so `then` is called at once on the calling thread
  // and the job is dropped.
  if (call.app == nullptr) {
    then(std::string("worker"));
    return;
  }
  call.app->runtime().spawn_blocking<TaskOutcome>(
      std::move(job), [then = std::move(then)](shell::Result<TaskOutcome> joined) {
        // A failed join means the job delivered no outcome at all, so there is no SigninError to
        // quote and the fixed text "worker" is used.
        if (!joined) {
          then(std::string("worker"));
        } else if (const auto* error = std::get_if<ss::SigninError>(&joined.value())) {
          then(error->text());
        } else {
          then(std::get<bool>(joined.value()));
        }
      });
}

void answer(const shell::Responder& responder, const CommandOutcome& outcome) {
  if (const auto* failure = std::get_if<std::string>(&outcome)) {
    responder.reject(*failure);
  } else {
    responder.resolve(std::get<bool>(outcome));
  }
}

// The closure holds its own copy of the responder, so it does not depend on the call still
// existing when the task ends.
Then answer_with(const shell::Responder& responder) {
  return [responder](CommandOutcome outcome) { answer(responder, outcome); };
}

void forget_shared_signin(shell::Invoke& call, Then then) {
  if (!shared_signin_enabled()) {
    // With the switch off this looks like "no record", not like a failure. For
    // velka_signin_forget_here that means the window is still cleared and reloaded.
    then(false);
    return;
  }
  start_task(call, [dir = ss::signin_dir()] { return forget_blocking(dir); }, std::move(then));
}

// Reads the calling window and the named text argument; answers a read failure itself.
std::optional<std::pair<std::shared_ptr<shell::Window>, std::string>> window_and_text(
    shell::Invoke& call, std::string_view key) {
  auto window = shell::args::window(call);
  if (!window) {
    call.responder.reject(window.error());
    return std::nullopt;
  }
  auto text = shell::args::text(call, key);
  if (!text) {
    call.responder.reject(text.error());
    return std::nullopt;
  }
  return std::make_pair(std::move(window.value()), std::move(text.value()));
}

// The order of checks decides the answer: first a window or argument error, then "no" for a
// foreign page, then false when the shared sign-in is off. Only after all three does a task start.
void record_command(shell::Invoke& call, std::string_view key,
                    TaskOutcome (*blocking)(const std::filesystem::path&, const std::string&)) {
  auto read = window_and_text(call, key);
  // window_and_text has already rejected the call here, so a second answer must not follow.
  if (!read) return;
  if (!is_own_page(call)) {
    call.responder.reject("no");
    return;
  }
  if (!shared_signin_enabled()) {
    call.responder.resolve(false);
    return;
  }
  // The closure owns the directory and the secret, because the task outlives this function and its
  // locals.
  start_task(
      call, [blocking, dir = ss::signin_dir(), secret = std::move(read->second)] { return blocking(dir, secret); },
      answer_with(call.responder));
}

}  // namespace

void velka_signin_state(shell::Invoke& call) {
  auto window = shell::args::window(call);
  if (!window) {
    call.responder.reject(window.error());
    return;
  }
  if (!is_own_page(call)) {
    call.responder.reject("no");
    return;
  }
  bool signed_in = false;
  if (shared_signin_enabled()) {
    // Anything but a loaded record reads as signed out, so the page cannot tell a failed load from
    // an empty vault.
    signed_in = std::holds_alternative<ss::SharedRecord>(ss::vault_load(ss::shared_vault_entry()));
  }
  shell::Json state = shell::Json::object();
  state["signed_in"] = signed_in;
  call.responder.resolve(std::move(state));
}

void velka_signin_mint(shell::Invoke& call) { record_command(call, "access", mint_blocking); }

void velka_signin_share(shell::Invoke& call) { record_command(call, "ticket", adopt_blocking); }

void velka_signin_forget(shell::Invoke& call) { forget_shared_signin(call, answer_with(call.responder)); }

void velka_signin_forget_here(shell::Invoke& call) {
  auto window = shell::args::window(call);
  if (!window) {
    call.responder.reject(window.error());
    return;
  }
  // Captured by the callback below, this shared pointer keeps the window object alive until the
  // task has ended.
  std::shared_ptr<shell::Window> web_view = std::move(window.value());
  if (!is_own_page(call)) {
    call.responder.reject("no");
    return;
  }
  forget_shared_signin(call, [web_view, responder = call.responder](CommandOutcome forgotten) {
    // When the record could not be removed, this app keeps its cookies and its page, and the stamp
    // is not taken as known.
    if (std::holds_alternative<std::string>(forgotten)) {
      answer(responder, forgotten);
      return;
    }
    // This process clears and reloads by itself; its own watch must not act on the same stamp.
    LAST_SIGNED_OUT_AT.exchange(ss::read_signed_out_at(ss::signin_dir()));
    write_signin_line("forget: this app clears its cookies now");
    (void)web_view->clear_all_browsing_data();
    // Loads the panel only after the clearing call, so that the page starts without the old
    // cookies. If the address does not parse, the reload is skipped and the command still
    // resolves.
    if (auto panel = weburl::parse(PANEL_ADDRESS)) (void)web_view->load_url(panel->href());
    answer(responder, forgotten);
  });
}

}  // namespace velka
