#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

// Byte-level cryptographic services. Byte strings travel as std::string (any byte value). Every
// operation reports failure through its result and never throws; outputs are left as they were
// on failure unless an operation says otherwise. Implementations without state may be shared
// between threads; X25519KeyAgreement and Ed25519Verifier are serialised by their users.

namespace Botan {
class Curve25519_PrivateKey;
}

// Authenticated encryption with associated data.
class AeadCipher {
 public:
  virtual ~AeadCipher() = default;
  // *sealed receives the ciphertext followed by the 16-byte tag.
  virtual bool Seal(const std::string& key, const std::string& nonce,
                    const std::string& associatedData, const std::string& plaintext,
                    std::string* sealed) const = 0;
  // The reverse of Seal; false (and *plaintext untouched) when anything does not authenticate.
  virtual bool Open(const std::string& key, const std::string& nonce,
                    const std::string& associatedData, const std::string& sealed,
                    std::string* plaintext) const = 0;
};

// ChaCha20-Poly1305: a 32-byte key; a 12-byte nonce (RFC 8439), an 8-byte nonce (the original
// construction) or a 24-byte nonce (XChaCha20-Poly1305).
class ChaCha20Poly1305Cipher final : public AeadCipher {
 public:
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kTagSize = 16;

  bool Seal(const std::string& key, const std::string& nonce, const std::string& associatedData,
            const std::string& plaintext, std::string* sealed) const override;
  bool Open(const std::string& key, const std::string& nonce, const std::string& associatedData,
            const std::string& sealed, std::string* plaintext) const override;
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // *output receives count random bytes; on a generator error it is emptied.
  virtual bool RandomBytes(std::size_t count, std::string* output) const = 0;
};

// The operating system's cryptographic random generator.
class SystemRandomSource final : public RandomSource {
 public:
  bool RandomBytes(std::size_t count, std::string* output) const override;
};

class KeyDerivation {
 public:
  virtual ~KeyDerivation() = default;
  virtual bool DeriveKey(std::size_t length, const std::string& secret, const std::string& salt,
                         const std::string& label, std::string* output) const = 0;
};

// HKDF (RFC 5869) over SHA-256: the secret is the input keying material, the label the info.
// At most 255 * 32 = 8160 bytes.
class HkdfSha256 final : public KeyDerivation {
 public:
  static constexpr std::size_t kMaxLength = 255 * 32;

  bool DeriveKey(std::size_t length, const std::string& secret, const std::string& salt,
                 const std::string& label, std::string* output) const override;
};

class KeyAgreement {
 public:
  virtual ~KeyAgreement() = default;
  // Makes a fresh private key in place of any previous one; on failure no key is held.
  virtual bool GenerateKeyPair() = 0;
  // The public value of the held key; empty without a key.
  virtual std::string PublicKey() const = 0;
  // The raw shared secret of the held key and the peer's public value.
  virtual bool Agree(const std::string& peerPublicValue, std::string* sharedSecret) const = 0;
};

// X25519 (RFC 7748): 32-byte public values and 32-byte raw shared secrets; an all-zero secret
// (a peer value of small order) is refused.
class X25519KeyAgreement final : public KeyAgreement {
 public:
  static constexpr std::size_t kValueSize = 32;

  X25519KeyAgreement();
  ~X25519KeyAgreement() override;
  X25519KeyAgreement(const X25519KeyAgreement&) = delete;
  X25519KeyAgreement& operator=(const X25519KeyAgreement&) = delete;

  bool GenerateKeyPair() override;
  std::string PublicKey() const override;
  bool Agree(const std::string& peerPublicValue, std::string* sharedSecret) const override;

  // Holds the given 32-byte private scalar instead of a generated one (known-answer checks).
  // On failure no key is held.
  bool ImportPrivateKey(const std::string& privateScalar);

 private:
  std::unique_ptr<Botan::Curve25519_PrivateKey> privateKey_;
};

class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  virtual bool Verify(const std::string& signature, const std::string& message) const = 0;
};

// Ed25519 in its pure form (RFC 8032: no pre-hash, empty context) under a key fixed at
// construction: 32-byte public keys, 64-byte signatures.
class Ed25519Verifier final : public SignatureVerifier {
 public:
  static constexpr std::size_t kPublicKeySize = 32;
  static constexpr std::size_t kSignatureSize = 64;

  Ed25519Verifier() = default;
  explicit Ed25519Verifier(std::string publicKey) : publicKey_(std::move(publicKey)) {}

  bool Verify(const std::string& signature, const std::string& message) const override;

 private:
  std::string publicKey_;
};
