// The secret-store item that holds the shared record.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared_signin/record.h"

namespace shared_signin {

struct VaultEntry {
  std::string service;
  std::string user;
};

// service "ir.velka.desktop.signin", user "shared".
VaultEntry shared_vault_entry();

struct NoRecord {};
struct VaultError {
  std::string text;  // the secret-store client's wording; never shown to users
};

using VaultLoad = std::variant<SharedRecord, NoRecord, VaultError>;

// How long one call to the Secret Service may take; a store that does not answer by then (a stopped
// daemon, an unlock prompt left open) counts as failing.
inline constexpr std::chrono::milliseconds SECRET_STORE_CALL_LIMIT{3000};

// One Secret Service session, opened at the first operation, for the operations of one hand-off,
// command or switch: the key exchange is made once. After a call that ran out of time the session
// fails every later call at once. Used by one thread at a time.
class Vault {
 public:
  explicit Vault(VaultEntry entry, std::chrono::milliseconds call_limit = SECRET_STORE_CALL_LIMIT);
  ~Vault();
  Vault(Vault&&) noexcept;
  Vault& operator=(Vault&&) noexcept;

  // A missing item or a secret that is not a valid record gives NoRecord (the item is left alone).
  VaultLoad load();
  // Creates the item or replaces its secret. nullopt: success.
  std::optional<VaultError> store(std::string_view secret);
  // A missing item counts as success.
  std::optional<VaultError> remove();

 private:
  struct Session;
  // Runs one operation within the call limit, opening the session first if need be.
  template <class Result, class Operation>
  Result bounded(Operation&& operation);

  VaultEntry entry_;
  std::chrono::milliseconds call_limit_;
  std::unique_ptr<Session> session_;
};

// One-operation sessions.
// A missing item or a secret that is not a valid record gives NoRecord (the item is left alone).
VaultLoad vault_load(const VaultEntry& entry);
// Creates the item or replaces its secret. nullopt: success.
std::optional<VaultError> vault_store(const VaultEntry& entry, std::string_view secret);
// A missing item counts as success.
std::optional<VaultError> vault_delete(const VaultEntry& entry);

}  // namespace shared_signin
