/*
 * Puts Botan's primitives behind interfaces that take and return byte strings, and turns Botan's
 * exceptions into false or an empty string. Results are assigned only after Botan has finished, so
 * a failed call leaves the caller's output alone; random bytes are the exception, being written in
 * place and cleared on error. Sealing and opening reuse one cipher object per thread and
 * direction. Key agreement needs a generated or imported private key before it can give a public
 * value or a secret.
 */
#include "common/foundation/crypto.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>

#include <botan/aead.h>
#include <botan/curve25519.h>
#include <botan/ed25519.h>
#include <botan/kdf.h>
#include <botan/pubkey.h>
#include <botan/secmem.h>
#include <botan/system_rng.h>

namespace {

// The pointer borrows the string's memory and is good only while the string lives unchanged.
const std::uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::string ToString(const Botan::secure_vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Seal and Open in one routine; Botan appends the tag when encrypting and checks and strips it
// when decrypting.
bool ChaCha20Poly1305Transform(Botan::Cipher_Dir direction, const std::string& key,
                               const std::string& nonce, const std::string& associatedData,
                               const std::string& input, std::string* output) {
  if (output == nullptr) return false;
  // Sealed text is never shorter than its tag: 16 bytes are a sealed empty message, 15 cannot be
  // valid.
  if (direction == Botan::DECRYPTION && input.size() < ChaCha20Poly1305Cipher::kTagSize) {
    return false;
  }
  // One mode object per thread and direction, keyed afresh for every call: creating it cost
  // more than sealing a short message. One that failed midway is not used again.
  thread_local std::unique_ptr<Botan::AEAD_Mode> encryption, decryption;
  // A reference, so that creating or resetting the mode below acts on the thread's kept object and
  // not on a copy.
  std::unique_ptr<Botan::AEAD_Mode>& mode =
      direction == Botan::ENCRYPTION ? encryption : decryption;
  try {
    if (!mode) mode = Botan::AEAD_Mode::create_or_throw("ChaCha20Poly1305", direction);
    mode->set_key(Bytes(key), key.size());
    // Set on every call, even when empty, so that the previous message's associated data cannot
    // carry over. It has to come before start, which opens the message.
    mode->set_associated_data(Bytes(associatedData), associatedData.size());
    mode->start(Bytes(nonce), nonce.size());
    // finish works in place, so the input is copied first. The buffer then grows or shrinks by the
    // tag: 5 bytes of plaintext become 21 sealed bytes, and the reverse when opening.
    Botan::secure_vector<std::uint8_t> buffer(input.begin(), input.end());
    // When decrypting, a tag that does not match makes this throw, before *output is touched.
    mode->finish(buffer);
    *output = ToString(buffer);
    return true;
  } catch (const std::exception&) {
    // The object may have stopped in the middle of a message; the next call on this thread makes a
    // new one.
    mode.reset();
    return false;
  }
}

}  // namespace

bool ChaCha20Poly1305Cipher::Seal(const std::string& key, const std::string& nonce,
                                  const std::string& associatedData, const std::string& plaintext,
                                  std::string* sealed) const {
  return ChaCha20Poly1305Transform(Botan::ENCRYPTION, key, nonce, associatedData, plaintext,
                                   sealed);
}

bool ChaCha20Poly1305Cipher::Open(const std::string& key, const std::string& nonce,
                                  const std::string& associatedData, const std::string& sealed,
                                  std::string* plaintext) const {
  return ChaCha20Poly1305Transform(Botan::DECRYPTION, key, nonce, associatedData, sealed,
                                   plaintext);
}

bool SystemRandomSource::RandomBytes(std::size_t count, std::string* output) const {
  if (output == nullptr) return false;
  try {
    Botan::System_RNG rng;
    output->resize(count);
    rng.randomize(reinterpret_cast<std::uint8_t*>(output->data()), count);
    return true;
  } catch (const std::exception&) {
    // Emptied so that a partly filled buffer, or the zero bytes from resize, cannot be taken for
    // random data. This also drops whatever the caller had in *output before the call.
    output->clear();
    return false;
  }
}

bool HkdfSha256::DeriveKey(std::size_t length, const std::string& secret, const std::string& salt,
                           const std::string& label, std::string* output) const {
  // RFC 5869 allows 255 blocks; Botan 2 does not refuse longer requests itself.
  if (output == nullptr || length > kMaxLength) return false;
  try {
    auto kdf = Botan::KDF::create_or_throw("HKDF(SHA-256)");
    // Botan takes the salt before the label. Swapping them would still give a key of the right
    // length, but a different one.
    const auto derived = kdf->derive_key(length, Bytes(secret), secret.size(), Bytes(salt),
                                         salt.size(), Bytes(label), label.size());
    if (derived.size() != length) return false;
    *output = ToString(derived);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Defined here because the header only forward-declares the Botan key class, and unique_ptr needs
// the complete type to delete it.
X25519KeyAgreement::X25519KeyAgreement() = default;
X25519KeyAgreement::~X25519KeyAgreement() = default;

bool X25519KeyAgreement::GenerateKeyPair() {
  // The old key goes first, so a failure leaves no key instead of silently keeping the previous
  // one.
  privateKey_.reset();
  try {
    Botan::System_RNG rng;
    privateKey_ = std::make_unique<Botan::Curve25519_PrivateKey>(rng);
    return true;
  } catch (const std::exception&) {
    privateKey_.reset();
    return false;
  }
}

bool X25519KeyAgreement::ImportPrivateKey(const std::string& privateScalar) {
  privateKey_.reset();
  // Checked after the reset: a scalar of the wrong length also drops the key held before.
  if (privateScalar.size() != kValueSize) return false;
  try {
    // A secure_vector wipes its memory when released, so this working copy of the scalar does not
    // linger.
    const Botan::secure_vector<std::uint8_t> scalar(privateScalar.begin(), privateScalar.end());
    privateKey_ = std::make_unique<Botan::Curve25519_PrivateKey>(scalar);
    return true;
  } catch (const std::exception&) {
    privateKey_.reset();
    return false;
  }
}

std::string X25519KeyAgreement::PublicKey() const {
  // Callers cannot tell a missing key from a Botan error: both give an empty string.
  if (!privateKey_) return {};
  try {
    const std::vector<std::uint8_t> value = privateKey_->public_value();
    return std::string(value.begin(), value.end());
  } catch (const std::exception&) {
    return {};
  }
}

bool X25519KeyAgreement::Agree(const std::string& peerPublicValue,
                               std::string* sharedSecret) const {
  if (!privateKey_ || sharedSecret == nullptr || peerPublicValue.size() != kValueSize) {
    return false;
  }
  try {
    Botan::System_RNG rng;
    // "Raw" applies no key derivation, so the result is the bare X25519 output.
    Botan::PK_Key_Agreement agreement(*privateKey_, rng, "Raw");
    const Botan::SymmetricKey secret =
        agreement.derive_key(0, Bytes(peerPublicValue), peerPublicValue.size(), "");
    const Botan::secure_vector<std::uint8_t>& bytes = secret.bits_of();
    // A peer value of small order yields all zeros: the "secret" would be known to anyone.
    if (bytes.size() != kValueSize ||
        std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
      return false;
    }
    *sharedSecret = ToString(bytes);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool Ed25519Verifier::Verify(const std::string& signature, const std::string& message) const {
  // A default-constructed verifier has an empty key, so it refuses every signature here.
  if (publicKey_.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
  try {
    const Botan::Ed25519_PublicKey key(Bytes(publicKey_), publicKey_.size());
    Botan::PK_Verifier verifier(key, "Pure");
    return verifier.verify_message(Bytes(message), message.size(), Bytes(signature),
                                   signature.size());
  } catch (const std::exception&) {
    return false;
  }
}
