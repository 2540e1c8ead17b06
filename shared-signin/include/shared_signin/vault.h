// The secret-store item that holds the shared record.
#pragma once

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

// A missing item or a secret that is not a valid record gives NoRecord (the item is left alone).
VaultLoad vault_load(const VaultEntry& entry);
// Creates the item or replaces its secret. nullopt: success.
std::optional<VaultError> vault_store(const VaultEntry& entry, std::string_view secret);
// A missing item counts as success.
std::optional<VaultError> vault_delete(const VaultEntry& entry);

}  // namespace shared_signin
