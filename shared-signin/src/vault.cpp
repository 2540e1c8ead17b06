#include "shared_signin/vault.h"

#include <memory>
#include <string_view>

#include <libsecret/secret.h>

#include "shared_signin/text.h"

namespace shared_signin {
namespace {

constexpr const char* kService = "ir.velka.desktop.signin";
constexpr const char* kUser = "shared";
constexpr const char* kTarget = "default";
constexpr const char* kApplication = "velka-shared-signin";
constexpr std::string_view kSessionAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

// Items are matched by their attributes alone, so items written by the platform's other
// applications (or by secret-tool) with the same attributes are found too.
const SecretSchema kSchema = {
    "ir.velka.desktop.signin",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemList {
  GList* list = nullptr;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashUnref>;

VaultError take_error(GError* error, const char* fallback) {
  VaultError out{error && error->message ? error->message : fallback};
  if (error) g_error_free(error);
  return out;
}

AttributesPtr lookup_attributes(const VaultEntry& entry) {
  AttributesPtr attrs(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attrs.get(), const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
  g_hash_table_insert(attrs.get(), const_cast<char*>("username"), const_cast<char*>(entry.user.c_str()));
  g_hash_table_insert(attrs.get(), const_cast<char*>("target"), const_cast<char*>(kTarget));
  return attrs;
}

// Each operation opens its own connection to the Secret Service and drops it before returning.
std::variant<ServicePtr, VaultError> vault_open() {
  GError* error = nullptr;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return take_error(error, "cannot reach the Secret Service");
  if (error) g_error_free(error);
  ServicePtr opened(service);
  // libsecret falls back to a plain session when the provider refuses the encrypted one;
  // the record's refresh token must not cross the bus in the clear.
  const gchar* algorithms = secret_service_get_session_algorithms(service);
  if (algorithms == nullptr || std::string_view(algorithms) != kSessionAlgorithm) {
    return VaultError{"the Secret Service offers no encrypted session"};
  }
  return opened;
}

struct Found {
  ItemList items;
  std::size_t count = 0;
  SecretItem* first() const { return items.list ? SECRET_ITEM(items.list->data) : nullptr; }
};

std::optional<VaultError> search(SecretService* service, const VaultEntry& entry, bool load_secrets, Found& found) {
  auto attrs = lookup_attributes(entry);
  GError* error = nullptr;
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                              (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  found.items.list = secret_service_search_sync(service, &kSchema, attrs.get(), flags, nullptr, &error);
  if (error) return take_error(error, "search failed");
  found.count = g_list_length(found.items.list);
  if (found.count > 1) return VaultError{"more than one matching item in the secret store"};
  return std::nullopt;
}

}  // namespace

VaultEntry shared_vault_entry() { return VaultEntry{kService, kUser}; }

VaultLoad vault_load(const VaultEntry& entry) {
  auto opened = vault_open();
  if (auto* e = std::get_if<VaultError>(&opened)) return std::move(*e);
  auto& service = std::get<ServicePtr>(opened);

  Found found;
  if (auto e = search(service.get(), entry, true, found)) return std::move(*e);
  if (found.count == 0) return NoRecord{};

  SecretItem* item = found.first();
  if (secret_item_get_locked(item)) return VaultError{"the secret-store item is locked"};
  std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
  if (!value) {
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error)) return take_error(error, "cannot load the secret");
    value.reset(secret_item_get_secret(item));
    if (!value) return VaultError{"the secret-store item has no secret"};
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string_view text(bytes ? bytes : "", bytes ? length : 0);
  if (!valid_utf8(text)) return VaultError{"the secret is not valid UTF-8"};

  // An unreadable or invalid record is no record; the item stays as it is.
  if (auto record = SharedRecord::from_json(text)) return std::move(*record);
  return NoRecord{};
}

std::optional<VaultError> vault_store(const VaultEntry& entry, std::string_view secret) {
  auto opened = vault_open();
  if (auto* e = std::get_if<VaultError>(&opened)) return std::move(*e);
  auto& service = std::get<ServicePtr>(opened);

  Found found;
  if (auto e = search(service.get(), entry, false, found)) return e;

  const std::string text(secret);
  std::unique_ptr<SecretValue, ValueUnref> value(secret_value_new(text.data(), static_cast<gssize>(text.size()),
                                                                  "text/plain"));
  GError* error = nullptr;
  if (found.count == 1) {
    if (!secret_item_set_secret_sync(found.first(), value.get(), nullptr, &error)) {
      return take_error(error, "cannot replace the secret");
    }
    return std::nullopt;
  }

  auto attrs = lookup_attributes(entry);
  g_hash_table_insert(attrs.get(), const_cast<char*>("application"), const_cast<char*>(kApplication));
  const std::string label = entry.user + "@" + entry.service + ":" + kTarget;
  if (!secret_service_store_sync(service.get(), &kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 value.get(), nullptr, &error)) {
    return take_error(error, "cannot store the secret");
  }
  return std::nullopt;
}

std::optional<VaultError> vault_delete(const VaultEntry& entry) {
  auto opened = vault_open();
  if (auto* e = std::get_if<VaultError>(&opened)) return std::move(*e);
  auto& service = std::get<ServicePtr>(opened);

  Found found;
  if (auto e = search(service.get(), entry, false, found)) return e;
  if (found.count == 0) return std::nullopt;

  GError* error = nullptr;
  if (!secret_item_delete_sync(found.first(), nullptr, &error)) return take_error(error, "cannot delete the item");
  return std::nullopt;
}

}  // namespace shared_signin
