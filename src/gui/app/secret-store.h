#pragma once

#include <memory>
#include <string>

// Named secrets that outlive the process (the account's session cookie, the chat history's
// key), kept in the platform's credential store under the target "Velnor/" + key. The store
// knows nothing of what it keeps: values are bytes, kept and returned exactly. A key is any
// valid UTF-8 text without NUL (an e-mail address may hold any letter).

// What a lookup found. A caller that would create a missing secret must tell "missing" from
// "unavailable": a locked or unreachable store hides a secret that may well exist.
enum class SecretLookup {
  kFound,
  kMissing,      // the store answered: no secret of that name
  kUnavailable,  // the store could not be reached, is locked, or refused the key
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // kFound fills value; otherwise value is untouched.
  virtual SecretLookup Lookup(const std::string& key, std::string& value) = 0;

  // Creates or replaces the secret; false when it could not be stored.
  virtual bool Put(const std::string& key, const std::string& value) = 0;
  // False (value untouched) when there is no such secret or it cannot be read.
  virtual bool Get(const std::string& key, std::string& value) = 0;
  // Removing an absent secret is silent.
  virtual void Remove(const std::string& key) = 0;
};

// The platform's store (the Secret Service on Linux). Stateless: one instance may be used from
// any thread, and users may make one whenever they need it.
std::unique_ptr<SecretStore> MakeSecretStore();

// "Velnor/" followed by the key: the name under which the secret is kept.
std::string SecretTargetName(const std::string& key);
