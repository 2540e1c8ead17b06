#include "main/startup_handoff.h"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <utility>
#include <variant>

#include <shared_signin/device_lock.h>
#include <shared_signin/net/client.h>
#include <shared_signin/record.h>
#include <shared_signin/signin_dir.h>
#include <shared_signin/signout.h>
#include <shared_signin/url/handoff.h>
#include <shared_signin/vault.h>

#include "signin/signin_log.h"
#include "signin/watch.h"

namespace velka {
namespace {

namespace ss = shared_signin;

// Why the window falls back to the panel's own sign-in.
enum class OwnSigninReason { NoRecord, Refused, Offline, Busy, NoVault };

std::string_view reason_text(OwnSigninReason reason) {
  switch (reason) {
    case OwnSigninReason::NoRecord: return "no-record";
    case OwnSigninReason::Refused: return "refused";
    case OwnSigninReason::Offline: return "offline";
    case OwnSigninReason::Busy: return "busy";
    case OwnSigninReason::NoVault: return "no-vault";
  }
  return "offline";
}

// The hand-off address, or why there is none.
using HandoffOutcome = std::variant<std::string, OwnSigninReason>;

// A refusal means the stored refresh token is dead: nobody should try it again.
OwnSigninReason after_net_error(ss::NetError error, ss::Vault& vault) {
  if (error == ss::NetError::Rejected) {
    (void)vault.remove();
    return OwnSigninReason::Refused;
  }
  return OwnSigninReason::Offline;
}

// Everything that runs while the device lock is held.
HandoffOutcome handoff_under_lock(ss::Vault& vault, ss::HttpClient& http, const std::string& start_address) {
  ss::VaultLoad loaded = vault.load();
  if (std::holds_alternative<ss::VaultError>(loaded)) return OwnSigninReason::NoVault;
  if (std::holds_alternative<ss::NoRecord>(loaded)) return OwnSigninReason::NoRecord;
  const ss::SharedRecord& record = std::get<ss::SharedRecord>(loaded);

  auto renewed = ss::refresh_session(http, record.refresh_token);
  if (auto* error = std::get_if<ss::NetError>(&renewed)) return after_net_error(*error, vault);
  const ss::SessionTokens& tokens = std::get<ss::SessionTokens>(renewed);

  auto rotated = ss::SharedRecord::make(record.user_id, tokens.refresh_token);
  if (!rotated) return OwnSigninReason::NoVault;
  if (vault.store(rotated->to_json())) return OwnSigninReason::NoVault;

  auto ticket = ss::request_ticket(http, tokens.access_token);
  if (auto* error = std::get_if<ss::NetError>(&ticket)) return after_net_error(*error, vault);

  return ss::handoff_url(std::get<std::string>(ticket), ss::normalize_next_path(start_address));
}

}  // namespace

std::string startup_handoff(const std::string& start_address) {
  if (!shared_signin_enabled()) {
    write_signin_line("start: off");
    return start_address;
  }

  const std::filesystem::path dir = ss::signin_dir();
  // One Secret Service session for the whole step, opened at its first use under the lock.
  ss::Vault vault(ss::shared_vault_entry());
  ss::HttpClient http = ss::signin_http_client();

  // A sign-out made before this start must not clear the window the watch is about to see.
  LAST_SIGNED_OUT_AT.exchange(ss::read_signed_out_at(dir));

  HandoffOutcome outcome = OwnSigninReason::Busy;
  auto acquired = ss::DeviceLock::acquire(dir, ss::SIGNIN_LOCK_WAIT);
  if (auto* lock = std::get_if<ss::DeviceLock>(&acquired)) {
    // The hand-off never fails: even running out of memory falls back, and the lock goes either way.
    try {
      outcome = handoff_under_lock(vault, http, start_address);
    } catch (...) {
      outcome = OwnSigninReason::Offline;
    }
    lock->release();
  }

  if (auto* address = std::get_if<std::string>(&outcome)) {
    write_signin_line("start: shared session \u2192 ticket hand-off");
    return std::move(*address);
  }
  const std::string_view reason = reason_text(std::get<OwnSigninReason>(outcome));
  write_signin_line("start: own sign-in (" + std::string(reason) + ")");
  return start_address;
}

}  // namespace velka
