/*
 * Plays the server half of the bus: it agrees on session keys with the client, opens the client's
 * sealed frames and seals its own. OnMessage records each frame, then passes a session request to
 * AnswerSession and other sends to Serve, which answers through Reply. AnswerSession sets the keys
 * and zeroes the counters; once established_ is set, Push and Reply seal what they send. One mutex
 * guards the session state and the records, which the socket's callbacks share with the test. It
 * is not recursive, so it must be released before SendText, Push or Reply is called.
 */
#include "fake-bus-server.h"

#include <botan/auto_rng.h>
#include <botan/ed25519.h>
#include <botan/pubkey.h>

#include "common/foundation/base64.h"
#include "common/foundation/ipc-client.h"
#include "common/session/bus-session-names.h"
#include "common/session/bus-session.h"
#include "support/json.h"

namespace {

std::string Base64(const std::string& bytes) {
  std::string text;
  StandardBase64Encoder().Base64Encode(bytes, &text);
  return text;
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Sign(Botan::Ed25519_PrivateKey& key, const std::string& message) {
  Botan::AutoSeeded_RNG rng;
  // "Pure" signs the message itself, not a hash of it, so the verifier must use the same Ed25519
  // variant.
  Botan::PK_Signer signer(key, rng, "Pure");
  return Bytes(
      signer.sign_message(reinterpret_cast<const uint8_t*>(message.data()), message.size(), rng));
}

using testsupport::ParseOrNull;

}  // namespace

FakeBusServer::FakeBusServer(const std::string& certificateFile, const std::string& keyFile)
    : tls_(!certificateFile.empty()) {
  Botan::AutoSeeded_RNG rng;
  signingKey_ = std::make_unique<Botan::Ed25519_PrivateKey>(rng);
  otherKey_ = std::make_unique<Botan::Ed25519_PrivateKey>(rng);
  WebsocketTestServer::Handlers handlers;
  handlers.open = [this](int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    connection_ = id;
    ++opens_;
    // A new connection starts in plain frames, even if the one before it had a session, until
    // AnswerSession has run again.
    established_ = false;
  };
  handlers.message = [this](int id, const std::string& text) { OnMessage(id, text); };
  handlers.close = [this](int, uint16_t code, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closes_;
    closeCode_ = code;
    closeReason_ = reason;
  };
  // Created last, because its callbacks use the mutex and the keys set up above and may run once
  // the socket exists.
  socket_ = std::make_unique<WebsocketTestServer>(std::move(handlers), certificateFile, keyFile);
}

FakeBusServer::~FakeBusServer() {
  socket_.reset();
}

std::string FakeBusServer::Url() const {
  return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(socket_->Port());
}

std::string FakeBusServer::VerificationKey() const {
  return Base64(Bytes(signingKey_->get_public_key()));
}

void FakeBusServer::SetSessionAnswer(SessionAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = answer;
}

std::vector<FakeBusServer::Received> FakeBusServer::Frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

int FakeBusServer::CountType(const std::string& type) const {
  int count = 0;
  for (const Received& r : Frames()) count += r.frame["type"] == type ? 1 : 0;
  return count;
}

int FakeBusServer::CountInnerAddress(const std::string& address) const {
  int count = 0;
  // A frame that was not sealed, or could not be opened, has a null inner value, so its address
  // equals no string and it is not counted.
  for (const Received& r : Frames()) count += r.inner["address"] == address ? 1 : 0;
  return count;
}

int FakeBusServer::Opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

int FakeBusServer::Closes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closes_;
}

uint16_t FakeBusServer::LastCloseCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closeCode_;
}

std::string FakeBusServer::LastCloseReason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closeReason_;
}

bool FakeBusServer::Established() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return established_;
}

std::string FakeBusServer::Inbox() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inbox_;
}

std::vector<std::string> FakeBusServer::Subscriptions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return subscriptions_;
}

int FakeBusServer::RefusedSealed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusedSealed_;
}

// The number that the next sealed Push or Reply will use. Passed to SealedFrameText, it gives a
// frame that is in sequence; a smaller one repeats a number already used.
uint64_t FakeBusServer::NextSendNumber() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sendNumber_;
}

bool FakeBusServer::SendText(const std::string& text) {
  int id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the id is read under the lock; the send itself runs without it.
    id = connection_;
  }
  return socket_->Send(id, text);
}

// The caller holds mutex_. The number goes into the nonce and, readable, into "n", so the two
// cannot disagree. With swapKeys the frame is sealed under the client's own send key, so a client
// that opens it with its receive key must fail.
Json::Value FakeBusServer::SealLocked(const Json::Value& inner, uint64_t n, bool swapKeys) {
  std::string sealed;
  ChaCha20Poly1305Cipher().Seal(swapKeys ? receiveKey_ : sendKey_, BusSession::Nonce(n),
                                kSessionLabel, WriteCompactJson(inner), &sealed);
  Json::Value object(Json::objectValue);
  object["n"] = Json::UInt64(n);
  object["d"] = Base64(sealed);
  return object;
}

// Leaves sendNumber_ as it is, unlike Push: the caller picks n and can so build a repeated,
// skipped or early number without disturbing the frames that follow.
std::string FakeBusServer::SealedFrameText(const std::string& address, const Json::Value& body,
                                           uint64_t n, bool swapKeys) {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value inner(Json::objectValue);
  inner["headers"][kAddressHeader] = address;
  inner["body"] = body;
  Json::Value frame(Json::objectValue);
  frame["type"] = "rec";
  frame["address"] = inbox_;
  frame["body"][kSealedMember] = SealLocked(inner, n, swapKeys);
  return WriteCompactJson(frame);
}

bool FakeBusServer::Push(const std::string& address, const Json::Value& body) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With a session, the outer address is the client's inbox and the real one travels inside, in
    // a header. Without one, the address and body stand in the frame itself.
    if (established_) {
      Json::Value inner(Json::objectValue);
      inner["headers"][kAddressHeader] = address;
      inner["body"] = body;
      Json::Value frame(Json::objectValue);
      frame["type"] = "rec";
      frame["address"] = inbox_;
      // The number is taken and used up under the same lock as the sealing, so no two frames share
      // a nonce under one key.
      frame["body"][kSealedMember] = SealLocked(inner, sendNumber_++, false);
      text = WriteCompactJson(frame);
    } else {
      Json::Value frame(Json::objectValue);
      frame["type"] = "rec";
      frame["address"] = address;
      frame["body"] = body;
      text = WriteCompactJson(frame);
    }
  }
  return SendText(text);
}

bool FakeBusServer::Reply(const std::string& replyAddress, const std::string& type,
                          const Json::Value& body) {
  // The sender gave no reply address, so there is nowhere to send an answer.
  if (replyAddress.empty()) return false;
  Json::Value frame(Json::objectValue);
  frame["type"] = type;
  frame["address"] = replyAddress;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (established_) {
      Json::Value inner(Json::objectValue);
      inner["headers"] = Json::Value(Json::objectValue);
      inner["body"] = body;
      // A sealed failure keeps type "err" outside, while its code and message are sealed inside
      // the body.
      frame["body"][kSealedMember] = SealLocked(inner, sendNumber_++, false);
    } else if (type == "err") {
      // A plain failure has no body: its members sit beside "type", as in {"type": "err",
      // "address": ..., "failureCode": 7, "message": ...}.
      for (const std::string& key : body.getMemberNames()) frame[key] = body[key];
    } else {
      frame["body"] = body;
    }
  }
  return SendText(WriteCompactJson(frame));
}

void FakeBusServer::OnMessage(int, const std::string& text) {
  Received received{text, ParseOrNull(text), Json::Value()};
  const Json::Value& frame = received.frame;
  // The frame is const, so looking up a member it lacks adds nothing and gives null, which reads
  // as an empty string.
  const std::string type = frame["type"].asString();
  const std::string address = frame["address"].asString();
  const std::string replyAddress = frame["replyAddress"].asString();

  if (type == "register" && address != inbox_) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (established_ && inbox_.empty()) inbox_ = address;  // the session's inbox comes first
  }
  if (type == "send" && address == kSealedFrameAddress) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value& sealed = frame["body"];
    std::string cipherText;
    std::string plain;
    // The number must be exactly the next one: after 0 and 1 have been opened only 2 will do, so a
    // repeat and a gap both fail. The checks run in order, and the cipher is reached only with a
    // session, the right number and valid base64.
    const bool opened =
        established_ && sealed["n"].isUInt64() && sealed["n"].asUInt64() == receiveNumber_ &&
        BusSession::DecodeStrictBase64(sealed["d"].asString(), &cipherText) &&
        ChaCha20Poly1305Cipher().Open(receiveKey_, BusSession::Nonce(receiveNumber_), kSessionLabel,
                                      cipherText, &plain);
    // A refused frame is still recorded, with inner left null, but gets no answer. The expected
    // number stays put, so a correct frame under that number can still be opened.
    if (!opened) {
      ++refusedSealed_;
      frames_.push_back(received);
      return;
    }
    ++receiveNumber_;
    received.inner = ParseOrNull(plain);
  }
  {
    // Recorded before any answer goes out, so a test that has seen the answer will also find the
    // frame in Frames().
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(received);
  }

  if (type == "send" && address == kSessionRequestAddress) {
    AnswerSession(frame);
    return;
  }
  if (!received.inner.isNull()) {
    const std::string innerAddress = received.inner["address"].asString();
    if (innerAddress == kSessionServiceAddress) {
      const std::string action = received.inner["headers"]["action"].asString();
      std::lock_guard<std::mutex> lock(mutex_);
      // Every action other than kRegisterAction is noted with "-". These requests are recorded but
      // not answered.
      subscriptions_.push_back((action == kRegisterAction ? "+" : "-") +
                               received.inner["body"]["address"].asString());
      return;
    }
    // The address and body come from the sealed content, but the reply address from the outer
    // frame.
    Serve(innerAddress, received.inner["body"], replyAddress);
    return;
  }
  // Plain sends are served in the same way; other types, such as "register", get no answer.
  if (type == "send") Serve(address, frame["body"], replyAddress);
}

void FakeBusServer::Serve(const std::string& address, const Json::Value& body,
                          const std::string& replyAddress) {
  if (address == "echo") {
    Json::Value answer(Json::objectValue);
    answer["echo"] = body;
    Reply(replyAddress, "rec", answer);
  } else if (address == "fail") {
    Json::Value failure(Json::objectValue);
    failure["failureCode"] = 7;
    failure["message"] = "refused by the test server";
    Reply(replyAddress, "err", failure);
  }
}

// Answers the client's key with a fresh key and a signature over the label and both keys, client's
// first. Each SessionAnswer other than kSigned spoils or withholds one part, and then neither the
// session keys nor established_ are set.
void FakeBusServer::AnswerSession(const Json::Value& frame) {
  std::string clientValue;
  BusSession::DecodeStrictBase64(frame["body"]["key"].asString(), &clientValue);
  const std::string replyAddress = frame["replyAddress"].asString();
  SessionAnswer answer;
  Json::Value body(Json::objectValue);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answer = answer_;
    agreement_.GenerateKeyPair();
    std::string serverValue = agreement_.PublicKey();
    // Cut before the transcript is built, so the signature does cover the 31 bytes sent and only
    // the length is wrong.
    if (answer == SessionAnswer::kShortKey) serverValue.pop_back();
    const std::string transcript = kSessionLabel + clientValue + serverValue;
    // kOtherSigner gives a sound signature from a key that VerificationKey() does not return.
    std::string signature =
        Sign(answer == SessionAnswer::kOtherSigner ? *otherKey_ : *signingKey_, transcript);
    if (answer == SessionAnswer::kTamperedSignature) signature[5] ^= 0x01;
    body[kAnswerMember]["key"] = Base64(serverValue);
    body[kAnswerMember]["signature"] = Base64(signature);
    std::string shared;
    std::string derived;
    // The transcript goes into the derivation, so both sides get the same keys only if they saw
    // the same two public values.
    if (answer == SessionAnswer::kSigned && agreement_.Agree(clientValue, &shared) &&
        HkdfSha256().DeriveKey(64, shared, kSessionLabel, transcript, &derived)) {
      // The 64 derived bytes are split by direction: 0 to 31 for client to server, 32 to 63 for
      // server to client. That lets both directions count from 0 without using a nonce twice under
      // one key.
      receiveKey_ = derived.substr(0, 32);  // the client's send key
      sendKey_ = derived.substr(32, 32);
      sendNumber_ = 0;
      receiveNumber_ = 0;
      // Emptied so that the next "register" after the session is established sets the inbox anew.
      inbox_.clear();
    }
  }
  if (answer == SessionAnswer::kNone) return;
  if (answer == SessionAnswer::kFailure) {
    Json::Value failure(Json::objectValue);
    failure["failureCode"] = 403;
    failure["failureType"] = "RECIPIENT_FAILURE";
    failure["message"] = "no session for you";
    Reply(replyAddress, "err", failure);
    return;
  }
  // Must go out before established_ is set: Reply would otherwise seal the answer, and the client
  // cannot derive the keys until it has read the server's key from it.
  Reply(replyAddress, "rec", body);
  if (answer == SessionAnswer::kSigned) {
    std::lock_guard<std::mutex> lock(mutex_);
    established_ = true;  // from now on we speak sealed only
  }
}
