/*
 * Stores, looks up and clears provider keys through libsecret's synchronous calls, with a guarded
 * in-process map beside them. The set and get functions fall back on that map when ready() or the
 * libsecret call itself fails, and delete clears both places. Every service failure is reduced to
 * the one kKeyStoreUnavailable text; the GError is cleared and its detail dropped.
 */
#include "keys/key_store.hpp"

#include <libsecret/secret.h>

#include <map>
#include <utility>

#include "base/guarded.hpp"

namespace velq::keys {

namespace {

// The attribute names must match the name/value pairs in the store, lookup and clear calls below.
// Renaming one, or the schema, would leave keys already stored impossible to find.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.tessarine.ProviderKey",
                                 SECRET_SCHEMA_NONE,
                                 {{"task", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

std::unexpected<std::string> unavailable() { return Err(std::string(kKeyStoreUnavailable)); }

// Keys that could not be stored, held for this run so every window's pages get them.
using Slot = std::pair<std::string, std::string>;
Guarded<std::map<Slot, std::string>>& memory() {
  static Guarded<std::map<Slot, std::string>> m;
  return m;
}

// Returns a copy, so no lock on the map is needed while the caller goes on to the blocking service
// calls.
std::optional<std::string> held(const std::string& task, const std::string& id) {
  auto m = memory().lock();
  const auto it = m->find({task, id});
  if (it == m->end()) return std::nullopt;
  return it->second;
}

// Replaces a key already held for the slot, and fails even though the key is kept: the caller must
// learn that it won't outlast this process.
Result<void> hold(const std::string& task, const std::string& id, const std::string& key) {
  memory().lock()->insert_or_assign(Slot{task, id}, key);
  return unavailable();
}

// The service is reachable and its default collection exists and is unlocked. A locked collection
// would make lookups come back empty without an error (or wait on an unlock prompt), so it counts as
// unavailable.
Result<void> ready() {
  GError* err = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
  if (!service) {
    g_clear_error(&err);
    return unavailable();
  }
  SecretCollection* coll =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
  g_object_unref(service);
  // With no default collection the result is null and err stays unset, which g_clear_error
  // accepts.
  if (!coll) {
    g_clear_error(&err);
    return unavailable();
  }
  const bool locked = secret_collection_get_locked(coll);
  g_object_unref(coll);
  if (locked) return unavailable();
  return {};
}

}  // namespace

Result<void> provider_key_set(const std::string& task, const std::string& id, const std::string& key) {
  if (!ready()) return hold(task, id, key);
  GError* err = nullptr;
  const std::string label = "tessarine " + task + " key (" + id + ")";
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), key.c_str(),
                                                 nullptr, &err, "task", task.c_str(), "id", id.c_str(), nullptr);
  if (!ok) {
    g_clear_error(&err);
    return hold(task, id, key);
  }
  // A leftover held copy would answer later gets with an outdated key whenever the service fails.
  memory().lock()->erase({task, id});
  return {};
}

Result<std::optional<std::string>> provider_key_get(const std::string& task, const std::string& id) {
  // Read first, so that each failure path below can still answer with it.
  std::optional<std::string> kept = held(task, id);
  if (!ready()) {
    if (kept) return kept;
    return unavailable();
  }
  GError* err = nullptr;
  gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "task", task.c_str(), "id", id.c_str(), nullptr);
  if (err) {
    g_clear_error(&err);
    if (pw) secret_password_free(pw);
    if (kept) return kept;
    return unavailable();
  }
  // Null without an error means that nothing matched. A key set while the collection was locked is
  // found here after an unlock.
  if (!pw) return kept;
  std::optional<std::string> key(pw);
  secret_password_free(pw);
  return key;
}

Result<void> provider_key_delete(const std::string& task, const std::string& id) {
  // Comes before the probe, so the held copy goes even when the service is unavailable and the
  // call fails.
  memory().lock()->erase({task, id});
  TRY(ready());
  GError* err = nullptr;
  // Only err counts as failure; deleting a key that doesn't exist succeeds.
  secret_password_clear_sync(schema(), nullptr, &err, "task", task.c_str(), "id", id.c_str(), nullptr);
  if (err) {
    g_clear_error(&err);
    return unavailable();
  }
  return {};
}

}  // namespace velq::keys
