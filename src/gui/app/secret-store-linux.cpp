// The Secret Service (gnome-keyring, KWallet...) through libsecret. Secrets go to the default
// collection, which the service keeps encrypted; there is no fallback to a plain file.
#include <libsecret/secret.h>

#include "common/foundation/log-message.h"
#include "gui/app/secret-store.h"

namespace {

constexpr const char kContentType[] = "application/octet-stream";

// Items of the generic schema, told apart by their target name alone.
const SecretSchema* VelnorSchema() {
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_NONE,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Attributes travel as D-Bus strings, which must be valid UTF-8 without NUL.
bool IsUsableKey(const std::string& key) {
  // With an explicit length, NUL bytes count as invalid.
  return g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr) != FALSE;
}

constexpr const char kRefusedKey[] = "SecretStore: refused a key that is not valid UTF-8";

// Only the service's own message is logged: it never carries the secret.
std::string ErrorText(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// libsecret keeps one connection to the service for the whole process. When the service has
// gone (its daemon restarted) every later call fails with "ServiceUnknown"; such a failure drops
// that connection, and the call is made once more over a new one.
bool ServiceHasGone(const GError* error) {
  return error != nullptr && error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
          error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

bool RetryAfterReconnect(GError** error, int attempt) {
  if (attempt > 0 || !ServiceHasGone(*error)) return false;
  g_clear_error(error);
  secret_service_disconnect();
  return true;
}

class SecretStoreLinux : public SecretStore {
 public:
  bool Put(const std::string& key, const std::string& value) override {
    if (!IsUsableKey(key)) {
      VLOG(kLogError) << kRefusedKey;
      return false;
    }
    const std::string target = SecretTargetName(key);
    SecretValue* secret =
        secret_value_new(value.data(), static_cast<gssize>(value.size()), kContentType);
    GError* error = nullptr;
    gboolean stored = FALSE;
    for (int attempt = 0; attempt < 2; ++attempt) {
      stored = secret_password_store_binary_sync(VelnorSchema(), SECRET_COLLECTION_DEFAULT,
                                                 target.c_str(), secret, nullptr, &error,
                                                 "target", target.c_str(), nullptr);
      if (stored || !RetryAfterReconnect(&error, attempt)) break;
    }
    secret_value_unref(secret);
    if (!stored) {
      VLOG(kLogError) << "SecretStore: can't store " << target << ": " << ErrorText(error);
      g_clear_error(&error);
      return false;
    }
    return true;
  }

  bool Get(const std::string& key, std::string& value) override {
    return Lookup(key, value) == SecretLookup::kFound;
  }

  // A search rather than secret_password_lookup: the latter answers a locked item as if there
  // were none, and a caller would then replace a secret it merely could not see. Unlocking may
  // prompt the user, as the desktop's keyring does for every client.
  SecretLookup Lookup(const std::string& key, std::string& value) override {
    if (!IsUsableKey(key)) {
      VLOG(kLogError) << kRefusedKey;
      return SecretLookup::kUnavailable;
    }
    const std::string target = SecretTargetName(key);
    GError* error = nullptr;
    SecretLookup result = SecretLookup::kUnavailable;
    for (int attempt = 0; attempt < 2; ++attempt) {
      result = LookupOnce(target, value, &error);
      if (error == nullptr || !RetryAfterReconnect(&error, attempt)) break;
    }
    if (error != nullptr) {
      VLOG(kLogError) << "SecretStore: can't read " << target << ": " << ErrorText(error);
      g_clear_error(&error);
    } else if (result == SecretLookup::kUnavailable) {
      VLOG(kLogError) << "SecretStore: can't read " << target << ": the collection is locked";
    }
    return result;
  }

  void Remove(const std::string& key) override {
    if (!IsUsableKey(key)) {
      VLOG(kLogError) << kRefusedKey;
      return;
    }
    const std::string target = SecretTargetName(key);
    GError* error = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (secret_password_clear_sync(VelnorSchema(), nullptr, &error, "target", target.c_str(),
                                     nullptr) ||
          !RetryAfterReconnect(&error, attempt)) {
        break;
      }
    }
    // FALSE without an error only means there was nothing to remove.
    if (error != nullptr) {
      VLOG(kLogError) << "SecretStore: can't remove " << target << ": " << ErrorText(error);
      g_clear_error(&error);
    }
  }
 private:
  // One attempt; *error is set when the service could not be asked. kUnavailable without an
  // error: the item is there but stayed locked (the unlock was refused).
  static SecretLookup LookupOnce(const std::string& target, std::string& value, GError** error) {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error);
    if (service == nullptr) return SecretLookup::kUnavailable;
    GHashTable* attributes =
        secret_attributes_build(VelnorSchema(), "target", target.c_str(), nullptr);
    GList* items = secret_service_search_sync(
        service, VelnorSchema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                       SECRET_SEARCH_LOAD_SECRETS),
        nullptr, error);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    SecretLookup result = SecretLookup::kMissing;
    if (*error != nullptr) result = SecretLookup::kUnavailable;
    for (GList* entry = items; entry != nullptr && *error == nullptr; entry = entry->next) {
      SecretValue* secret = secret_item_get_secret(SECRET_ITEM(entry->data));
      if (secret == nullptr) {
        result = SecretLookup::kUnavailable;  // still locked: the unlock was refused
        continue;
      }
      gsize length = 0;
      const gchar* bytes = secret_value_get(secret, &length);
      value.assign(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
      secret_value_unref(secret);
      result = SecretLookup::kFound;
      break;
    }
    g_list_free_full(items, g_object_unref);
    return result;
  }
};

}  // namespace

std::unique_ptr<SecretStore> MakeSecretStore() {
  return std::make_unique<SecretStoreLinux>();
}
