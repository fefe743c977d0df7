#pragma once

#include <string>

// Passwords kept as text are stored in one of three forms, recognised in this order:
//   "hash(" + 128 hex characters + ")"  salted SHA-256 with the pepper (see HashPassword);
//   "txt(" + password + ")"              the password itself between the markers;
//   anything else                         the password itself.
// Peers verify the hashed form, so its layout and the pepper must not change.

// The hashed form's content: 32 groups of four lower-case hex digits; group k holds digest
// byte k, then salt byte 31 - k. The salt is 32 random bytes, none of them 0. Empty when the
// random generator fails.
std::string HashPassword(const std::string& password);

// Whether the typed password matches the stored text in any of the three forms. A malformed
// hashed form checks false. Contents are compared in constant time.
bool CheckPassword(const std::string& stored, const std::string& typed);

// Splits a hashed form's content into the digest text (64 characters, unchanged) and the salt
// bytes (in the order drawn). False (outputs untouched) unless the content is 128 characters
// with hex salt digits.
bool ParseHashedPassword(const std::string& content, std::string& digest, std::string& salt);

// SHA-256 of salt + pepper + password as 64 lower-case hex digits.
std::string DigestPassword(const std::string& salt, const std::string& password);

bool StartsWith(const std::string& text, const std::string& prefix);
bool EndsWith(const std::string& text, const std::string& suffix);

// The pepper is a process-wide setting; its default comes from the build configuration
// (VELNOR_PASSWORD_PEPPER). Only 7 ASCII letters or digits are accepted; anything else is
// refused (logged, never with the value) and the previous pepper stays. Never logged or stored.
bool SetPasswordPepper(const std::string& pepper);
