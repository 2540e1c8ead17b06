// Sign-out everywhere, and the two types every shared sign-in operation uses.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "shared_signin/net/client.h"
#include "shared_signin/vault.h"

namespace shared_signin {

// How long every shared sign-in operation waits for the device lock.
inline constexpr std::chrono::milliseconds SIGNIN_LOCK_WAIT{3000};

struct SigninStore {
  VaultEntry vault;
  std::filesystem::path dir;
  std::chrono::milliseconds lock_wait = SIGNIN_LOCK_WAIT;
  HttpClient http;
};

// shared_vault_entry(), signin_dir(), 3 s, signin_http_client().
SigninStore default_signin_store();

struct SigninError {
  enum class Kind { Busy, Refused, NoVault, Other } kind;
  std::string other_text;

  // "busy" | "refused" | "no-vault" | other_text
  std::string text() const;

  static SigninError busy();
  static SigninError refused();
  static SigninError no_vault();
  static SigninError other(std::string text);
};

// Under the device lock: logout at the platform (outcome ignored), delete the record, advance the stamp.
// true when a valid record was found and removed.
std::variant<bool, SigninError> sign_out_everywhere(SigninStore& store);

}  // namespace shared_signin
