#pragma once

#include <QString>

// The sign-in that the user started in the browser, and the nonce that proves a sign-in link
// answers it. A "velnor:signin" link can come from any web page: without this, a page could sign
// the program in to an account of its choosing. Main thread only.
namespace browsersignin {

// How long a started sign-in waits for its link.
inline constexpr int kLifetimeMs = 10 * 60 * 1000;

// A fresh nonce for `provider` ("sso", "github", "google", "slack"), to be sent with the browser
// page's address as "nonce"; it replaces the one of an earlier start.
QString Begin(const QString& provider);
// True once for the link that returns the nonce of the sign-in started for `provider`, within its
// lifetime; the sign-in is then over. Anything else is false and leaves it waiting.
bool Accept(const QString& provider, const QString& nonce);
// Forgets the started sign-in (signed in, or the pages start over).
void Forget();

}  // namespace browsersignin
