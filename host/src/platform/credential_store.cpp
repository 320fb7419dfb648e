#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

#include "base/util/text.hpp"
#include "platform/folders.hpp"

namespace qv::platform {
namespace {

const SecretSchema* schema() {
  // Value-initialised first: libsecret's reserved members stay zero, and the
  // attribute list ends with the zeroed entry after "user".
  static const SecretSchema s = [] {
    SecretSchema schema{};
    schema.name = kAppIdentifier;
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return &s;
}

// The store's error texts.
std::string store_error_text(GError* err) {
  std::string reason = err && err->message ? err->message : "unknown error";
  // No Secret Service on the bus, or the collection cannot be unlocked.
  if (err && (err->domain == G_DBUS_ERROR || err->domain == G_IO_ERROR ||
              (err->domain == SECRET_ERROR && err->code == SECRET_ERROR_IS_LOCKED)))
    return "Couldn't access platform secure storage: " + reason;
  return "Platform secure storage failure: " + reason;
}

bool entry_name_ok(std::string_view entry) {
  // The attribute values travel over D-Bus as strings: they must be UTF-8 and hold no NUL.
  return text::valid_utf8(entry) && entry.find('\0') == std::string_view::npos;
}

// Accounts removed in this run. Writes hold the lock shared across the
// store's call, so retiring (exclusive) waits for a write under way.
std::shared_mutex g_retired_m;
std::set<std::string, std::less<>> g_retired;

// The entry belongs to a retired account: its name is the account's id,
// alone or followed by ":" and the entry's purpose.
bool retired_entry(std::string_view entry) {
  return g_retired.find(entry.substr(0, entry.find(':'))) != g_retired.end();
}

}  // namespace

Result<std::string> keyring_get(std::string_view entry) {
  if (!entry_name_ok(entry))
    return fail(AppError::credential_store("Attribute user is invalid: not a valid UTF-8 text"));
  std::string user(entry);
  const auto unreadable = [](std::string text) { return fail(AppError::auth("no stored credentials (" + text + ")")); };
  // Not secret_password_lookup: it answers NULL without an error both for a
  // missing entry and for one in a locked collection that was not unlocked
  // (the prompt dismissed or impossible), so a locked keyring would read as
  // "no saved password". The search asks the store to unlock, as the lookup
  // does, and tells the two apart: an item it lists that stays locked exists.
  GError* err = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  if (!service) {
    std::string text = store_error_text(err);
    if (err) g_error_free(err);
    return unreadable(std::move(text));
  }
  GHashTable* attributes = secret_attributes_build(schema(), "service", kAppIdentifier, "user", user.c_str(), nullptr);
  GList* items = secret_service_search_sync(
      service, schema(), attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &err);
  g_hash_table_unref(attributes);
  Result<std::string> out = fail(AppError::auth(kNoStoredEntry));
  if (err) {
    out = unreadable(store_error_text(err));
    g_error_free(err);
  } else if (items) {
    auto* item = static_cast<SecretItem*>(items->data);
    SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
    if (!value) {
      out = unreadable("Couldn't access platform secure storage: the keyring is locked");
    } else {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      std::string text(bytes ? bytes : "", bytes ? length : 0);
      secret_value_unref(value);
      if (text::valid_utf8(text) && text.find('\0') == std::string::npos)
        out = std::move(text);
      else
        out = unreadable("Data is not UTF-8 encoded");
    }
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  return out;
}

bool is_missing_entry(const AppError& e) { return e.kind() == AppError::Kind::Auth && e.payload() == kNoStoredEntry; }

Result<void> keyring_set(std::string_view entry, std::string_view secret) {
  if (!entry_name_ok(entry))
    return fail(AppError::credential_store("Attribute user is invalid: not a valid UTF-8 text"));
  if (secret.find('\0') != std::string_view::npos)
    return fail(AppError::credential_store("Attribute password is invalid: contains a NUL character"));
  std::shared_lock retiring(g_retired_m);
  if (retired_entry(entry)) return {};
  std::string user(entry);
  std::string value(secret);
  std::string label = std::string(kAppIdentifier) + " " + user;
  GError* err = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                           &err, "service", kAppIdentifier, "user", user.c_str(), nullptr);
  if (!ok || err) {
    std::string text = store_error_text(err);
    if (err) g_error_free(err);
    return fail(AppError::credential_store(text));
  }
  return {};
}

void retire_account_entries(std::string_view account_id) {
  std::unique_lock lock(g_retired_m);
  g_retired.emplace(account_id);
}

Result<void> delete_credential(std::string_view entry) {
  // Nothing can be stored under a name the store refuses.
  if (!entry_name_ok(entry)) return {};
  std::string user(entry);
  // Not secret_password_clear: it deletes only the unlocked items it finds
  // and answers "nothing removed" without an error for a locked one, so a
  // locked keyring would pass for a missing entry. The search asks the
  // store to unlock (its own prompt, as a lookup does) and lists what stays
  // locked.
  GError* err = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  if (!service) {
    std::string text = store_error_text(err);
    if (err) g_error_free(err);
    return fail(AppError::credential_store(text));
  }
  GHashTable* attributes = secret_attributes_build(schema(), "service", kAppIdentifier, "user", user.c_str(), nullptr);
  GList* items = secret_service_search_sync(service, schema(), attributes,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                            nullptr, &err);
  g_hash_table_unref(attributes);
  std::optional<std::string> failure;
  if (err) failure = store_error_text(err);
  for (GList* l = items; l && !failure; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    if (secret_item_get_locked(item)) {
      failure = "Couldn't access platform secure storage: the keyring is locked";
    } else if (!secret_item_delete_sync(item, nullptr, &err)) {
      failure = store_error_text(err);
    }
  }
  if (err) g_error_free(err);
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  if (failure) return fail(AppError::credential_store(*failure));
  return {};
}

}  // namespace qv::platform
