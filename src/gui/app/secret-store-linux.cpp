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

// Attributes travel as D-Bus strings, which must be valid UTF-8 without NUL: keys are ASCII.
bool IsUsableKey(const std::string& key) {
  for (unsigned char c : key) {
    if (c == 0 || c > 0x7F) return false;
  }
  return true;
}

// Only the service's own message is logged: it never carries the secret.
std::string ErrorText(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

class SecretStoreLinux : public SecretStore {
 public:
  bool Put(const std::string& key, const std::string& value) override {
    if (!IsUsableKey(key)) {
      VLOG(kLogError) << "SecretStore: refused a key that is not ASCII";
      return false;
    }
    const std::string target = SecretTargetName(key);
    SecretValue* secret =
        secret_value_new(value.data(), static_cast<gssize>(value.size()), kContentType);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        VelnorSchema(), SECRET_COLLECTION_DEFAULT, target.c_str(), secret, nullptr, &error,
        "target", target.c_str(), nullptr);
    secret_value_unref(secret);
    if (!stored) {
      VLOG(kLogError) << "SecretStore: can't store " << target << ": " << ErrorText(error);
      g_clear_error(&error);
      return false;
    }
    return true;
  }

  bool Get(const std::string& key, std::string& value) override {
    if (!IsUsableKey(key)) {
      VLOG(kLogError) << "SecretStore: refused a key that is not ASCII";
      return false;
    }
    const std::string target = SecretTargetName(key);
    GError* error = nullptr;
    SecretValue* secret = secret_password_lookup_binary_sync(VelnorSchema(), nullptr, &error,
                                                             "target", target.c_str(), nullptr);
    if (error != nullptr) {
      VLOG(kLogError) << "SecretStore: can't read " << target << ": " << ErrorText(error);
      g_clear_error(&error);
      if (secret != nullptr) secret_value_unref(secret);
      return false;
    }
    if (secret == nullptr) return false;  // never stored: the caller decides what that means
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    value.assign(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    secret_value_unref(secret);
    return true;
  }

  void Remove(const std::string& key) override {
    if (!IsUsableKey(key)) {
      VLOG(kLogError) << "SecretStore: refused a key that is not ASCII";
      return;
    }
    const std::string target = SecretTargetName(key);
    GError* error = nullptr;
    // FALSE without an error only means there was nothing to remove.
    if (!secret_password_clear_sync(VelnorSchema(), nullptr, &error, "target", target.c_str(),
                                    nullptr) &&
        error != nullptr) {
      VLOG(kLogError) << "SecretStore: can't remove " << target << ": " << ErrorText(error);
      g_clear_error(&error);
    }
  }
};

}  // namespace

std::unique_ptr<SecretStore> MakeSecretStore() {
  return std::make_unique<SecretStoreLinux>();
}
