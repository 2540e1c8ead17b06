// Runs one shared sign-in library call per invocation and prints its outcome as one JSON line.
// Used by the end-to-end tests.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "shared_signin/device_lock.h"
#include "shared_signin/net/client.h"
#include "shared_signin/record.h"
#include "shared_signin/signin_dir.h"
#include "shared_signin/signout.h"
#include "shared_signin/vault.h"

namespace ss = shared_signin;
using Json = nlohmann::ordered_json;

namespace {

Json error_json(std::string_view text) { return Json{{"result", "error"}, {"error", text}}; }

// The callback runs for a success alone and adds its fields after "result"; the ordered JSON type
// keeps them in that order.
template <class T, class F>
Json net_json(const ss::NetResult<T>& result, F&& fill) {
  if (auto* e = std::get_if<ss::NetError>(&result)) return error_json(ss::net_error_text(*e));
  Json out{{"result", "ok"}};
  fill(out, std::get<T>(result));
  return out;
}

// Goes to stderr, so stdout carries nothing but JSON.
int usage() {
  std::cerr << "usage: signin-probe dir | vault-load | vault-store TEXT | vault-delete | refresh TOKEN | "
               "ticket ACCESS | client-session TICKET | logout TOKEN | signout | stamp | write-stamp | "
               "lock HOLD_MS\n";
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  // A missing argument becomes empty text, so commands that need one test argc themselves and
  // otherwise fall through to the usage text. An empty argument given explicitly counts as
  // present.
  const std::string arg = argc > 2 ? argv[2] : "";
  const auto entry = ss::shared_vault_entry();
  // Taken before the command runs, so the elapsed time includes waits for the lock, the network
  // and the secret store.
  const auto started = std::chrono::steady_clock::now();
  Json out;

  if (command == "dir") {
    out = Json{{"dir", ss::signin_dir().native()}};
  } else if (command == "vault-load") {
    auto loaded = ss::vault_load(entry);
    if (auto* r = std::get_if<ss::SharedRecord>(&loaded)) {
      out = Json{{"result", "record"},
                 {"record", {{"v", r->v}, {"user_id", r->user_id}, {"refresh_token", r->refresh_token},
                             {"updated_at", r->updated_at}}}};
    } else if (std::holds_alternative<ss::NoRecord>(loaded)) {
      // Covers both an empty store and an item whose UTF-8 text does not parse as a record; other
      // failures are reported as errors.
      out = Json{{"result", "none"}};
    } else {
      out = error_json(std::get<ss::VaultError>(loaded).text);
    }
  } else if (command == "vault-store" && argc > 2) {
    // The text is stored as given, without checking that it is a record. Storing the word abc thus
    // prints ok, and this lets a test plant an invalid record.
    auto e = ss::vault_store(entry, arg);
    out = e ? error_json(e->text) : Json{{"result", "ok"}};
  } else if (command == "vault-delete") {
    auto e = ss::vault_delete(entry);
    out = e ? error_json(e->text) : Json{{"result", "ok"}};
  } else if (command == "refresh" && argc > 2) {
    auto http = ss::signin_http_client();
    out = net_json(ss::refresh_session(http, arg), [](Json& j, const ss::SessionTokens& t) {
      j["access_token"] = t.access_token;
      j["refresh_token"] = t.refresh_token;
    });
  } else if (command == "ticket" && argc > 2) {
    auto http = ss::signin_http_client();
    out = net_json(ss::request_ticket(http, arg), [](Json& j, const std::string& t) { j["ticket"] = t; });
  } else if (command == "client-session" && argc > 2) {
    auto http = ss::signin_http_client();
    out = net_json(ss::client_session(http, arg), [](Json& j, const ss::ClientSession& s) {
      j["user_id"] = s.user_id;
      j["access_token"] = s.access_token;
      j["refresh_token"] = s.refresh_token;
    });
  } else if (command == "logout" && argc > 2) {
    auto http = ss::signin_http_client();
    // The call gives no outcome to print, so ok means that it returned, not that the server
    // accepted the token.
    ss::logout_everywhere(http, arg);
    out = Json{{"result", "ok"}};
  } else if (command == "signout") {
    auto store = ss::default_signin_store();
    auto result = ss::sign_out_everywhere(store);
    if (auto* found = std::get_if<bool>(&result)) {
      // A sign-out with nothing stored prints ok with found set to false.
      out = Json{{"result", "ok"}, {"found", *found}};
    } else {
      out = error_json(std::get<ss::SigninError>(result).text());
    }
  } else if (command == "stamp") {
    // 0 stands for a missing or unreadable stamp as well as a stored zero.
    out = Json{{"stamp", ss::read_signed_out_at(ss::signin_dir())}};
  } else if (command == "write-stamp") {
    ss::write_signed_out_at(ss::signin_dir());
    // Read back from disk because the writer reports no failure: if the write could not start, the
    // old stamp or 0 shows up here.
    out = Json{{"stamp", ss::read_signed_out_at(ss::signin_dir())}};
  } else if (command == "lock" && argc > 2) {
    // Waits up to three seconds for the lock, so a second probe started during a longer hold
    // prints timeout.
    auto acquired = ss::DeviceLock::acquire(ss::signin_dir(), std::chrono::milliseconds(3000));
    if (auto* e = std::get_if<ss::LockError>(&acquired)) {
      out = error_json(e->kind == ss::LockError::Kind::Timeout ? "timeout" : "io");
    } else {
      // Printed and flushed while the lock is held, so a test can wait for this line before it
      // starts a competitor. A successful lock command therefore prints two JSON lines, and the
      // final one carries the elapsed time.
      std::cout << Json{{"result", "held"}}.dump() << std::endl;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(arg)));
      std::get<ss::DeviceLock>(acquired).release();
      out = Json{{"result", "released"}};
    }
  } else {
    return usage();
  }

  // Added last, to error results too. The exit status is 0 for those as well, so a test has to
  // read "result" rather than the status.
  out["elapsed_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                          .count();
  std::cout << out.dump() << std::endl;
  return 0;
}
