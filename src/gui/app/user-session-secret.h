#pragma once

#include <string>

class SecretStore;

// The account's session cookie ("user-session=VALUE") kept across restarts in the secret store,
// under the key "user-session" and without its prefix, while automatic sign-in is on.

// "user-session=" and the stored value; empty when nothing (or an empty value) is stored.
std::string ReadUserSessionCookie(SecretStore& store);
// Stores the value of a cookie "user-session=VALUE" with a non-empty VALUE and returns the
// store's result; any other text stores nothing and gives false.
bool StoreUserSessionCookie(SecretStore& store, const std::string& cookie);
void RemoveUserSessionSecret(SecretStore& store);

// Queued on one process-wide worker that runs a task at a time in order, so a sign-out's
// removal and a later sign-in's storing never overtake each other. Each task makes and frees
// its own store.
void ForgetUserSession();
void RememberUserSession(const std::string& cookie);
// Waits until the queued tasks are done (at shutdown, and for readers that need the secret
// settled); false when `timeout_ms` passed first.
bool WaitForUserSessionTasks(int timeout_ms);
