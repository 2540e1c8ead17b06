/*
 * Keeps one secret in the desktop's Secret Service through libsecret, found by service, user and
 * target. Load, store and remove all pass through one bounded runner, which opens the session on
 * first use, limits how long the call may take and turns exceptions into errors. The open session
 * is reused by later calls on the same vault; once opening fails or a call times out, that error
 * is kept and returned from then on. Each operation starts with the same search and refuses to
 * choose when several items match.
 */
#include "shared_signin/vault.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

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
// Owns the list and one reference to each item in it. A null list is GLib's empty list, so the
// destructor needs no check. A copy would release the same items twice, so pass it by reference.
struct ItemList {
  GList* list = nullptr;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashUnref>;

// Consumes the error: it is freed here, and the caller must not touch it again. A null error or
// message yields the fallback text.
VaultError take_error(GError* error, const char* fallback) {
  VaultError out{error && error->message ? error->message : fallback};
  if (error) g_error_free(error);
  return out;
}

// The table has no free functions and holds bare pointers into the entry's strings, so the entry
// must outlive it. The application attribute is left out, so items that lack it or carry another
// value still match.
AttributesPtr lookup_attributes(const VaultEntry& entry) {
  AttributesPtr attrs(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attrs.get(), const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
  g_hash_table_insert(attrs.get(), const_cast<char*>("username"), const_cast<char*>(entry.user.c_str()));
  g_hash_table_insert(attrs.get(), const_cast<char*>("target"), const_cast<char*>(kTarget));
  return attrs;
}

// Cancels a call to the Secret Service that runs past its limit: libsecret's blocking calls end at
// once when their cancellable is cancelled.
class CallLimit {
 public:
  // The thread starts in the constructor body, once the mutex, condition and flags it uses are
  // initialized.
  explicit CallLimit(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watchdog_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      // False means that the limit passed with the call still unfinished; a finished call or a
      // spurious wakeup does not cancel anything.
      if (!changed_.wait_for(lock, limit, [this] { return finished_; })) {
        expired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  // Setting the flag under the mutex keeps the watchdog from missing the wakeup between its check
  // and its sleep. The join comes before the unref because the watchdog may still be cancelling.
  ~CallLimit() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false;
  bool expired_ = false;
  std::thread watchdog_;
};

std::variant<ServicePtr, VaultError> open_service(GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
  if (!service) return take_error(error, "cannot reach the Secret Service");
  if (error) g_error_free(error);
  // Ownership is taken before the algorithm check, so that refusing the session also releases the
  // service.
  ServicePtr opened(service);
  // libsecret falls back to a plain session when the provider refuses the encrypted one;
  // the record's refresh token must not cross the bus in the clear.
  const gchar* algorithms = secret_service_get_session_algorithms(service);
  if (algorithms == nullptr || std::string_view(algorithms) != kSessionAlgorithm) {
    return VaultError{"the Secret Service offers no encrypted session"};
  }
  return opened;
}

const char* const kNoAnswer = "the Secret Service did not answer in time";

struct Found {
  ItemList items;
  std::size_t count = 0;
  // Borrowed from the list: valid while this object lives, and null when nothing matched.
  SecretItem* first() const { return items.list ? SECRET_ITEM(items.list->data) : nullptr; }
};

// No error also covers zero matches, so callers must look at the count. Asking for all matches is
// what lets duplicates be noticed; libsecret would otherwise return just the first. Locked items
// are asked to unlock.
std::optional<VaultError> search(SecretService* service, const VaultEntry& entry, bool load_secrets, Found& found,
                                 GCancellable* cancellable) {
  auto attrs = lookup_attributes(entry);
  GError* error = nullptr;
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                              (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  found.items.list = secret_service_search_sync(service, &kSchema, attrs.get(), flags, cancellable, &error);
  // The error decides, not the list, because an empty result is a null list too.
  if (error) return take_error(error, "search failed");
  found.count = g_list_length(found.items.list);
  if (found.count > 1) return VaultError{"more than one matching item in the secret store"};
  return std::nullopt;
}

VaultLoad load_with(SecretService* service, const VaultEntry& entry, GCancellable* cancellable) {
  Found found;
  if (auto e = search(service, entry, true, found, cancellable)) return std::move(*e);
  if (found.count == 0) return NoRecord{};

  SecretItem* item = found.first();
  if (secret_item_get_locked(item)) return VaultError{"the secret-store item is locked"};
  std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
  // The search may return an item whose secret was not loaded, so it is requested once more on its
  // own before giving up.
  if (!value) {
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, cancellable, &error)) return take_error(error, "cannot load the secret");
    value.reset(secret_item_get_secret(item));
    if (!value) return VaultError{"the secret-store item has no secret"};
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // This view points into the secret value, which must stay alive until the record is parsed. The
  // explicit length means no terminating NUL is relied on.
  std::string_view text(bytes ? bytes : "", bytes ? length : 0);
  if (!valid_utf8(text)) return VaultError{"the secret is not valid UTF-8"};

  // An unreadable or invalid record is no record; the item stays as it is.
  if (auto record = SharedRecord::from_json(text)) return std::move(*record);
  return NoRecord{};
}

// An existing item gets a new secret in place and keeps its attributes and label; a new item is
// created when none matches. Duplicates stop the call before anything is written.
std::optional<VaultError> store_with(SecretService* service, const VaultEntry& entry, std::string_view secret,
                                     GCancellable* cancellable) {
  Found found;
  if (auto e = search(service, entry, false, found, cancellable)) return e;

  const std::string text(secret);
  std::unique_ptr<SecretValue, ValueUnref> value(secret_value_new(text.data(), static_cast<gssize>(text.size()),
                                                                  "text/plain"));
  GError* error = nullptr;
  if (found.count == 1) {
    if (!secret_item_set_secret_sync(found.first(), value.get(), cancellable, &error)) {
      return take_error(error, "cannot replace the secret");
    }
    return std::nullopt;
  }

  auto attrs = lookup_attributes(entry);
  g_hash_table_insert(attrs.get(), const_cast<char*>("application"), const_cast<char*>(kApplication));
  const std::string label = entry.user + "@" + entry.service + ":" + kTarget;
  if (!secret_service_store_sync(service, &kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 value.get(), cancellable, &error)) {
    return take_error(error, "cannot store the secret");
  }
  return std::nullopt;
}

std::optional<VaultError> remove_with(SecretService* service, const VaultEntry& entry, GCancellable* cancellable) {
  Found found;
  if (auto e = search(service, entry, false, found, cancellable)) return e;
  // Removing what is not there counts as success, so a repeated removal does no harm.
  if (found.count == 0) return std::nullopt;

  GError* error = nullptr;
  if (!secret_item_delete_sync(found.first(), cancellable, &error)) {
    return take_error(error, "cannot delete the item");
  }
  return std::nullopt;
}

}  // namespace

VaultEntry shared_vault_entry() { return VaultEntry{kService, kUser}; }

struct Vault::Session {
  ServicePtr service;
  // Set once opening failed or a call ran out of time: later calls fail at once with it.
  std::optional<VaultError> broken;
};

Vault::Vault(VaultEntry entry, std::chrono::milliseconds call_limit)
    : entry_(std::move(entry)), call_limit_(call_limit) {}
// Defaulted here, below the definition of Session, because destroying or replacing the held
// session needs the complete type.
Vault::~Vault() = default;
Vault::Vault(Vault&&) noexcept = default;
Vault& Vault::operator=(Vault&&) noexcept = default;

// Result must be constructible from VaultError, since each failure path returns one. The operation
// gets a borrowed service and must pass the cancellable on to its blocking calls, or the limit
// cannot stop them.
template <class Result, class Operation>
Result Vault::bounded(Operation&& operation) {
  auto& session = session_;
  try {
    if (!session) session = std::make_unique<Session>();
    if (session->broken) return *session->broken;
    // One limit covers both opening the service and the operation, so a slow first opening leaves
    // less time for the work.
    CallLimit call(call_limit_);
    if (!session->service) {
      auto opened = open_service(call.cancellable());
      if (auto* e = std::get_if<VaultError>(&opened)) {
        // After a timeout libsecret would report a cancellation; the fixed text says what really
        // happened.
        session->broken = call.expired() ? VaultError{kNoAnswer} : std::move(*e);
        return *session->broken;
      }
      session->service = std::move(std::get<ServicePtr>(opened));
    }
    Result result = operation(session->service.get(), call.cancellable());
    // A result that arrives after the limit is dropped even if it succeeded. A store or remove
    // reported as timed out may therefore have taken effect.
    if (call.expired()) {
      session->broken = VaultError{kNoAnswer};
      return *session->broken;
    }
    return result;
  } catch (...) {
    // Reached, for example, when the watchdog thread cannot be started. The session is not marked
    // broken, so a later call tries again.
    return VaultError{"the secret store could not be used"};
  }
}

VaultLoad Vault::load() {
  return bounded<VaultLoad>([this](SecretService* service, GCancellable* cancellable) {
    return load_with(service, entry_, cancellable);
  });
}

std::optional<VaultError> Vault::store(std::string_view secret) {
  return bounded<std::optional<VaultError>>(
      [this, secret](SecretService* service, GCancellable* cancellable) {
        return store_with(service, entry_, secret, cancellable);
      });
}

std::optional<VaultError> Vault::remove() {
  return bounded<std::optional<VaultError>>(
      [this](SecretService* service, GCancellable* cancellable) {
        return remove_with(service, entry_, cancellable);
      });
}

// This and the two functions below use a temporary vault, so each opens its own session and
// remembers no failure. Keep one Vault for several calls in a row.
VaultLoad vault_load(const VaultEntry& entry) { return Vault(entry).load(); }

std::optional<VaultError> vault_store(const VaultEntry& entry, std::string_view secret) {
  return Vault(entry).store(secret);
}

std::optional<VaultError> vault_delete(const VaultEntry& entry) { return Vault(entry).remove(); }

}  // namespace shared_signin
