/*
 * Converts between the cookie text and the bare value held in the secret store, and queues storing
 * and removal on a single background thread. Reading runs on the caller's thread, so a reader that
 * needs the outcome of queued work waits for it first.
 */
#include "gui/app/user-session-secret.h"

#include <memory>
#include <string_view>

#include <QThreadPool>

#include "gui/app/secret-store.h"

namespace {

constexpr const char kUserSessionKey[] = "user-session";
constexpr std::string_view kCookiePrefix = "user-session=";

// One worker, one task at a time, in the order queued; lives until the process ends.
QThreadPool& SecretTaskPool() {
  // Held by a pointer that is not deleted, so no static destructor joins the worker at exit.
  static QThreadPool* const pool = [] {
    auto* created = new QThreadPool;
    created->setMaxThreadCount(1);
    return created;
  }();
  return *pool;
}

}  // namespace

std::string ReadUserSessionCookie(SecretStore& store) {
  std::string value;
  if (!store.Get(kUserSessionKey, value) || value.empty()) return {};
  return std::string(kCookiePrefix) + value;
}

bool StoreUserSessionCookie(SecretStore& store, const std::string& cookie) {
  // "user-session=abc" stores "abc"; "user-session=" alone is refused.
  if (!cookie.starts_with(kCookiePrefix) || cookie.size() == kCookiePrefix.size()) return false;
  return store.Put(kUserSessionKey, cookie.substr(kCookiePrefix.size()));
}

void RemoveUserSessionSecret(SecretStore& store) {
  store.Remove(kUserSessionKey);
}

void ForgetUserSession() {
  SecretTaskPool().start([] {
    std::unique_ptr<SecretStore> store = MakeSecretStore();
    RemoveUserSessionSecret(*store);
  });
}

void RememberUserSession(const std::string& cookie) {
  // Captured by copy, because the caller's string may be gone when the task runs.
  SecretTaskPool().start([cookie] {
    std::unique_ptr<SecretStore> store = MakeSecretStore();
    StoreUserSessionCookie(*store, cookie);  // a failure leaves no secret; signing in still works
  });
}

bool WaitForUserSessionTasks(int timeout_ms) {
  return SecretTaskPool().waitForDone(timeout_ms);
}
