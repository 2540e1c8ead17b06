/*
 * Signs out every program that shares the sign-in: under the device lock it loads the shared
 * record, hands its refresh token to the logout call, removes the vault item and then writes the
 * sign-out stamp.
 */
#include "shared_signin/signout.h"

#include "shared_signin/device_lock.h"
#include "shared_signin/signin_dir.h"

namespace shared_signin {

SigninStore default_signin_store() {
  return SigninStore{shared_vault_entry(), signin_dir(), SIGNIN_LOCK_WAIT, signin_http_client()};
}

std::string SigninError::text() const {
  switch (kind) {
    case Kind::Busy: return "busy";
    case Kind::Refused: return "refused";
    case Kind::NoVault: return "no-vault";
    case Kind::Other: return other_text;
  }
  return other_text;
}

SigninError SigninError::busy() { return SigninError{Kind::Busy, {}}; }
SigninError SigninError::refused() { return SigninError{Kind::Refused, {}}; }
SigninError SigninError::no_vault() { return SigninError{Kind::NoVault, {}}; }
SigninError SigninError::other(std::string text) { return SigninError{Kind::Other, std::move(text)}; }

std::variant<bool, SigninError> sign_out_everywhere(SigninStore& store) {
  auto acquired = DeviceLock::acquire(store.dir, store.lock_wait);
  auto* lock = std::get_if<DeviceLock>(&acquired);
  if (!lock) return SigninError::busy();

  Vault vault(store.vault);
  auto loaded = vault.load();
  if (std::holds_alternative<VaultError>(loaded)) return SigninError::no_vault();

  const auto* record = std::get_if<SharedRecord>(&loaded);
  // The logout call's outcome is not consulted, so local removal goes ahead either way. Removal
  // also runs when no record was loaded, because the vault reports an unreadable item as no
  // record; a value returned from remove() is an error.
  if (record) logout_everywhere(store.http, record->refresh_token);

  // The record goes before the stamp: a stamp never stands while the record can still be loaded.
  if (vault.remove()) return SigninError::no_vault();
  write_signed_out_at(store.dir);

  lock->release();
  // True means a record was found; false is still a completed sign-out.
  return record != nullptr;
}

}  // namespace shared_signin
