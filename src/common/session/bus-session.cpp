/*
 * Holds the key exchange and the numbered, sealed frames of one bus session. BuildRequest makes a
 * key pair, Accept checks the server's signed answer against it and derives one key for each
 * direction, and from then on Seal and Open work until Reset. The mutex guards the verifier, the
 * key agreement, the keys and the counters, while base64 and JSON work on local values runs
 * outside it. A refused answer leaves the current keys and counters as they were.
 */
#include "common/session/bus-session.h"

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/session/bus-session-names.h"

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kPublicValueSize = X25519KeyAgreement::kValueSize;
constexpr std::size_t kSignatureSize = Ed25519Verifier::kSignatureSize;
constexpr std::size_t kTagSize = ChaCha20Poly1305Cipher::kTagSize;

void Wipe(std::string* secret) {
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing as a store
  // nobody reads.
  volatile char* bytes = secret->data();
  for (std::size_t i = 0; i < secret->size(); ++i) bytes[i] = 0;
  secret->clear();
}

bool ParseObject(const std::string& text, Json::Value* out) {
  return ParseJsonBody(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out) &&
         out->isObject() && text.find('\0') == std::string::npos;
}

}  // namespace

BusSession::BusSession()
    : verifier_(std::make_unique<Ed25519Verifier>()),
      keyAgreement_(std::make_unique<X25519KeyAgreement>()),
      aead_(std::make_unique<ChaCha20Poly1305Cipher>()),
      kdf_(std::make_unique<HkdfSha256>()) {
  SetVerificationKey(kDefaultServerVerificationKey);
}

BusSession::~BusSession() {
  Reset();
}

bool BusSession::DecodeStrictBase64(const std::string& text, std::string* bytes) {
  // Empty text passes this test, so callers check the decoded size themselves.
  if (text.size() % 4 != 0) return false;
  std::string decoded;
  StandardBase64Decoder().Base64Decode(text, &decoded);
  // The decoder skips what it does not know; only the canonical text encodes back to itself.
  std::string again;
  StandardBase64Encoder().Base64Encode(decoded, &again);
  // For example "QQ==" and "QR==" differ only in unused bits and can both be read as "A", but "A"
  // encodes to "QQ==", so the second is refused.
  if (again != text) return false;
  *bytes = std::move(decoded);
  return true;
}

std::string BusSession::Nonce(uint64_t counter) {
  std::string nonce(12, '\0');
  // The number fills bytes 4 to 11, highest byte first: 258 puts 1 in byte 10 and 2 in byte 11.
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<char>(counter >> (56 - 8 * i));
  return nonce;
}

bool BusSession::SetVerificationKey(const std::string& base64Key) {
  std::string key;
  if (!DecodeStrictBase64(base64Key, &key) || key.size() != Ed25519Verifier::kPublicKeySize) {
    VLOG(kLogError) << "BusSession: the server's verification key is not the base64 text of "
                       "32 bytes, no session can be verified";
    // Replaces the earlier verifier, so a failed change of key does not leave the old key in
    // force.
    SetVerifier(std::make_unique<Ed25519Verifier>());
    return false;
  }
  SetVerifier(std::make_unique<Ed25519Verifier>(key));
  return true;
}

void BusSession::SetVerifier(std::unique_ptr<SignatureVerifier> verifier) {
  // Accept verifies under the same lock, so the verifier cannot be destroyed while in use. A null
  // one makes Accept refuse every answer.
  std::lock_guard<std::mutex> lock(mutex_);
  verifier_ = std::move(verifier);
}

bool BusSession::BuildRequest(Json::Value* body) {
  if (body == nullptr) return false;
  std::string publicValue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Generated and read under one lock, so the value sent belongs to this pair. The new pair
    // replaces the last one, and an answer to an earlier request no longer matches the transcript
    // built in Accept.
    if (!keyAgreement_->GenerateKeyPair()) return false;
    publicValue = keyAgreement_->PublicKey();
  }
  if (publicValue.size() != kPublicValueSize) return false;
  std::string text;
  encoder_.Base64Encode(publicValue, &text);
  *body = Json::Value(Json::objectValue);
  (*body)["key"] = text;
  return true;
}

bool BusSession::Accept(const Json::Value& answerBody) {
  if (!answerBody.isObject()) return false;
  const Json::Value& answer = answerBody[kAnswerMember];
  if (!answer.isObject() || !answer["key"].isString() || !answer["signature"].isString()) {
    return false;
  }
  std::string serverValue;
  std::string signature;
  if (!DecodeStrictBase64(answer["key"].asString(), &serverValue) ||
      !DecodeStrictBase64(answer["signature"].asString(), &signature)) {
    return false;
  }
  if (serverValue.size() != kPublicValueSize || signature.size() != kSignatureSize) return false;

  std::lock_guard<std::mutex> lock(mutex_);
  const std::string ownValue = keyAgreement_->PublicKey();
  if (ownValue.size() != kPublicValueSize) return false;
  // Label, own value, server value: 21 + 32 + 32 = 85 bytes, which the server must sign in this
  // same order. Covering our own value ties the signature to this request.
  const std::string transcript = kSessionLabel + ownValue + serverValue;
  if (!verifier_ || !verifier_->Verify(signature, transcript)) return false;
  std::string shared;
  if (!keyAgreement_->Agree(serverValue, &shared)) return false;
  std::string derived;
  // One derivation yields 64 bytes: the first 32 become the send key, the last 32 the receive key.
  // The server has to use the halves the other way round.
  const bool ok = kdf_->DeriveKey(2 * kKeySize, shared, kSessionLabel, transcript, &derived);
  Wipe(&shared);
  if (!ok || derived.size() != 2 * kKeySize) return false;
  // The old keys are replaced only here, after every check has passed.
  Wipe(&sendKey_);
  Wipe(&receiveKey_);
  sendKey_ = derived.substr(0, kKeySize);
  receiveKey_ = derived.substr(kKeySize, kKeySize);
  Wipe(&derived);
  sendCounter_ = 0;
  receiveCounter_ = 0;
  established_ = true;
  return true;
}

bool BusSession::Seal(const Json::Value& inner, Json::Value* sealed) {
  if (sealed == nullptr) return false;
  const std::string text = WriteCompactJson(inner);
  if (text.empty()) return false;
  std::string output;
  uint64_t counter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!established_) return false;
    counter = sendCounter_;
    // Taking the number and sealing share one lock, so two threads cannot use the same nonce. The
    // count moves only on success, which leaves no gap. Frames should be written in the order they
    // were sealed, as a receiver with the rule of Open refuses any other order.
    if (!aead_->Seal(sendKey_, Nonce(counter), kSessionLabel, text, &output)) return false;
    ++sendCounter_;
  }
  std::string data;
  encoder_.Base64Encode(output, &data);
  *sealed = Json::Value(Json::objectValue);
  (*sealed)["n"] = Json::UInt64(counter);
  (*sealed)["d"] = data;
  return true;
}

bool BusSession::Open(const Json::Value& sealed, Json::Value* inner) {
  if (inner == nullptr || !sealed.isObject()) return false;
  const Json::Value& number = sealed["n"];
  const Json::Value& data = sealed["d"];
  // isUInt64 admits a floating value that holds a whole number below 2^64.
  if (!number.isUInt64() || !data.isString()) return false;
  const uint64_t counter = number.asUInt64();
  std::string cipherText;
  // A sealed text carries its tag, so anything shorter cannot be genuine.
  if (!DecodeStrictBase64(data.asString(), &cipherText) || cipherText.size() < kTagSize) {
    return false;
  }
  std::string plaintext;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the next number: a replayed, reordered or skipped frame is refused.
    if (!established_ || counter != receiveCounter_) return false;
    if (!aead_->Open(receiveKey_, Nonce(counter), kSessionLabel, cipherText, &plaintext)) {
      return false;
    }
    // Counted only once the frame has authenticated, so a forged frame does not use up the number
    // the real one needs.
    ++receiveCounter_;
  }
  Json::Value parsed;
  // By now the number is spent: a frame that authenticates but holds no JSON object is refused,
  // and the next must still carry the following number. `inner` is left untouched.
  if (!ParseObject(plaintext, &parsed)) return false;
  *inner = std::move(parsed);
  return true;
}

bool BusSession::IsEstablished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a snapshot, since another thread may call Reset right after; Seal and Open therefore test
  // the state again under their own lock.
  return established_;
}

void BusSession::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The verifier and the key agreement stay, so a new BuildRequest and Accept can establish the
  // session again on the same object.
  established_ = false;
  Wipe(&sendKey_);
  Wipe(&receiveKey_);
  sendCounter_ = 0;
  receiveCounter_ = 0;
}
