/*
 * Turns a password into a storable text with a salted SHA-256 digest, and checks typed passwords
 * against stored text. Hashing draws a salt, digests it with the pepper and the password, then
 * interleaves digest and salt into one string; checking splits that string again and repeats the
 * digest with the recovered salt. Both directions go through the same digest function, so they
 * agree only while the pepper is the same. The pepper is the one piece of shared state and is
 * reached under a mutex.
 */
#include "common/foundation/password-hashing.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include <botan/hash.h>
#include <botan/mem_ops.h>
#include <botan/system_rng.h>

#include "common/foundation/log-message.h"

#ifndef VELNOR_PASSWORD_PEPPER
#error "VELNOR_PASSWORD_PEPPER comes from the build configuration"
#endif

namespace {

constexpr std::size_t kSaltSize = 32;
constexpr std::size_t kDigestSize = 32;
// Each of the 32 groups takes two digest digits and two salt digits, so 4 * 32 = 128 characters.
constexpr std::size_t kHashedContentSize = 4 * kSaltSize;
constexpr std::size_t kPepperSize = 7;
constexpr char kHexDigits[] = "0123456789abcdef";

// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds a working mutex.
std::mutex& PepperLock() {
  static std::mutex lock;
  return lock;
}

std::string& PepperValue() {
  static std::string pepper = VELNOR_PASSWORD_PEPPER;
  return pepper;
}

// Returns a copy, so hashing runs without the lock and a concurrent SetPasswordPepper cannot
// change the text halfway.
std::string CurrentPepper() {
  std::lock_guard<std::mutex> hold(PepperLock());
  return PepperValue();
}

// Being constexpr, the one rule serves both the build-time default below and values given at run
// time.
constexpr bool IsValidPepper(std::string_view pepper) {
  if (pepper.size() != kPepperSize) return false;
  for (const char c : pepper) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}
static_assert(IsValidPepper(VELNOR_PASSWORD_PEPPER), "the pepper is 7 ASCII letters or digits");

void AppendHexByte(std::uint8_t byte, std::string* text) {
  text->push_back(kHexDigits[byte >> 4]);
  text->push_back(kHexDigits[byte & 0x0F]);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Equal length is not hidden; the contents are compared without an early exit.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  // The comparison below takes a single length for both buffers, so the sizes must agree first.
  if (a.size() != b.size()) return false;
  return Botan::constant_time_compare(reinterpret_cast<const std::uint8_t*>(a.data()),
                                      reinterpret_cast<const std::uint8_t*>(b.data()), a.size());
}

// Empty on failure (the hash function cannot fail in practice, but Botan may throw).
std::string Sha256Hex(const std::string& salt, const std::string& pepper,
                      const std::string& password) {
  try {
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    // The order salt, pepper, password is part of the stored format: changing it would make every
    // existing hash fail to match.
    sha->update(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size());
    sha->update(reinterpret_cast<const std::uint8_t*>(pepper.data()), pepper.size());
    sha->update(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    const Botan::secure_vector<std::uint8_t> digest = sha->final();
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) AppendHexByte(byte, &text);
    return text;
  } catch (const std::exception& e) {
    VLOG(kLogError) << "PasswordHashing: digest failed: " << e.what();
    return {};
  }
}

}  // namespace

bool SetPasswordPepper(const std::string& pepper) {
  if (!IsValidPepper(pepper)) {
    VLOG(kLogWarning) << "PasswordHashing: refused a pepper that is not 7 letters or digits";
    return false;
  }
  std::lock_guard<std::mutex> hold(PepperLock());
  // Hashes made under the previous pepper stop matching from here on.
  PepperValue() = pepper;
  return true;
}

std::string DigestPassword(const std::string& salt, const std::string& password) {
  return Sha256Hex(salt, CurrentPepper(), password);
}

std::string HashPassword(const std::string& password) {
  std::string salt(kSaltSize, '\0');
  try {
    Botan::System_RNG rng;
    rng.randomize(reinterpret_cast<std::uint8_t*>(salt.data()), salt.size());
  } catch (const std::exception& e) {
    VLOG(kLogError) << "PasswordHashing: no random salt: " << e.what();
    return {};
  }
  // Must come before the digest is computed, because the adjusted salt is the one stored and used
  // again when checking.
  for (char& byte : salt) {
    if (byte == '\0') byte = static_cast<char>(0xFF);
  }

  const std::string digest = DigestPassword(salt, password);
  // A failed digest is empty; stopping here also keeps the append offsets below in range.
  if (digest.size() != 2 * kDigestSize) return {};

  std::string content;
  content.reserve(kHashedContentSize);
  // For k = 0 this writes digest characters 0-1 and salt byte 31; for k = 31, digest characters
  // 62-63 and salt byte 0.
  for (std::size_t k = 0; k < kSaltSize; ++k) {
    content.append(digest, 2 * k, 2);
    AppendHexByte(static_cast<std::uint8_t>(salt[kSaltSize - 1 - k]), &content);
  }
  return content;
}

bool ParseHashedPassword(const std::string& content, std::string& digest, std::string& salt) {
  // With exactly 128 characters the highest index read below is 4 * 31 + 3 = 127.
  if (content.size() != kHashedContentSize) return false;
  std::string digestText;
  std::string saltBytes(kSaltSize, '\0');
  for (std::size_t k = 0; k < kSaltSize; ++k) {
    // Digest digits are copied unchecked; a character that is not hex simply never equals a
    // computed digest.
    digestText.append(content, 4 * k, 2);
    const int high = HexValue(content[4 * k + 2]);
    const int low = HexValue(content[4 * k + 3]);
    if (high < 0 || low < 0) return false;
    saltBytes[kSaltSize - 1 - k] = static_cast<char>((high << 4) | low);
  }
  digest = std::move(digestText);
  salt = std::move(saltBytes);
  return true;
}

bool CheckPassword(const std::string& stored, const std::string& typed) {
  static const std::string kHashOpen = "hash(";
  static const std::string kTextOpen = "txt(";
  static const std::string kClose = ")";

  // The opening marker does not itself end in ")", so a text passing both tests has at least 6
  // characters and the length below cannot wrap.
  if (StartsWith(stored, kHashOpen) && EndsWith(stored, kClose)) {
    const std::string content =
        stored.substr(kHashOpen.size(), stored.size() - kHashOpen.size() - kClose.size());
    std::string digest;
    std::string salt;
    if (!ParseHashedPassword(content, digest, salt)) return false;
    const std::string typedDigest = DigestPassword(salt, typed);
    return !typedDigest.empty() && ConstantTimeEquals(typedDigest, digest);
  }
  if (StartsWith(stored, kTextOpen) && EndsWith(stored, kClose)) {
    const std::string text =
        stored.substr(kTextOpen.size(), stored.size() - kTextOpen.size() - kClose.size());
    return ConstantTimeEquals(text, typed);
  }
  // A text with only one of its markers also lands here: "txt(abc" is compared whole.
  return ConstantTimeEquals(stored, typed);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.starts_with(prefix);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.ends_with(suffix);
}
