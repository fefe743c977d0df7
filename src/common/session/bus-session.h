#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "common/foundation/base64.h"
#include "common/foundation/crypto.h"

// The keys and the cryptography of the event bus's session layer: an X25519 exchange whose
// server half is signed with the server's Ed25519 key, two ChaCha20-Poly1305 keys derived with
// HKDF-SHA256, and numbered sealed frames. Every operation is safe from any thread.
class BusSession {
 public:
  BusSession();
  ~BusSession();
  BusSession(const BusSession&) = delete;
  BusSession& operator=(const BusSession&) = delete;

  // The server's verification key as standard base64 of its 32 bytes. A key that is not in that
  // form is refused with a log line and leaves a verifier that accepts nothing.
  bool SetVerificationKey(const std::string& base64Key);
  // For tests and other deployments: any verifier, key agreement or cipher.
  void SetVerifier(std::unique_ptr<SignatureVerifier> verifier);

  // A fresh key pair; `body` receives {"key": base64 of our public value}.
  bool BuildRequest(Json::Value* body);
  // Checks the server's signed answer and derives the keys.
  bool Accept(const Json::Value& answerBody);
  // `inner` sealed under the next send number: {"n", "d"}.
  bool Seal(const Json::Value& inner, Json::Value* sealed);
  // Opens a sealed object; only the next number in sequence is accepted.
  bool Open(const Json::Value& sealed, Json::Value* inner);
  bool IsEstablished() const;
  // Ends the established state and wipes the keys.
  void Reset();

  // The 12-byte nonce of a frame number: four zero bytes, then the number big-endian.
  static std::string Nonce(uint64_t counter);
  // Standard base64 with "=" padding only, decoded; false for any other text.
  static bool DecodeStrictBase64(const std::string& text, std::string* bytes);

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<SignatureVerifier> verifier_;
  std::unique_ptr<KeyAgreement> keyAgreement_;
  std::unique_ptr<AeadCipher> aead_;
  std::unique_ptr<KeyDerivation> kdf_;
  StandardBase64Encoder encoder_;
  std::string sendKey_;
  std::string receiveKey_;
  uint64_t sendCounter_ = 0;
  uint64_t receiveCounter_ = 0;
  bool established_ = false;
};
