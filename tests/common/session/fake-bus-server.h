#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/foundation/crypto.h"
#include "common/session/websocket-server/websocket-test-server.h"

namespace Botan {
class Ed25519_PrivateKey;
}

// The server side of the event bus for tests: speaks the frames and the session layer with a
// signing key of its own, on 127.0.0.1. Plain, or TLS with a certificate file and key file.
// Frames to "echo" are answered with {"echo": body}, frames to "fail" with a failure frame,
// frames to "silent" not at all.
class FakeBusServer {
 public:
  enum class SessionAnswer {
    kSigned,
    kTamperedSignature,
    kOtherSigner,
    kShortKey,
    kNone,
    kFailure,
  };
  struct Received {
    std::string text;
    Json::Value frame;
    Json::Value inner;  // the opened content of a sealed frame, else null
  };

  explicit FakeBusServer(const std::string& certificateFile = "", const std::string& keyFile = "");
  ~FakeBusServer();

  std::string Url() const;  // "ws://127.0.0.1:PORT" or "wss://..."
  WebsocketTestServer& Socket() { return *socket_; }
  // The key the client must be given: base64 text of our 32-byte Ed25519 public key.
  std::string VerificationKey() const;
  void SetSessionAnswer(SessionAnswer answer);

  std::vector<Received> Frames() const;
  // How many frames were received whose "type" (or, for sealed ones, inner "address") matches.
  int CountType(const std::string& type) const;
  int CountInnerAddress(const std::string& address) const;
  int Opens() const;
  int Closes() const;
  uint16_t LastCloseCode() const;
  std::string LastCloseReason() const;
  bool Established() const;
  std::string Inbox() const;
  std::vector<std::string> Subscriptions() const;  // session actions, in order: "+a", "-a"
  int RefusedSealed() const;                       // sealed frames we could not open

  // To the current connection.
  bool SendText(const std::string& text);
  // A message for `address`: sealed into the inbox once the session is established.
  bool Push(const std::string& address, const Json::Value& body);
  // A sealed frame for `address` under number `n`, to send (or resend) as it is.
  std::string SealedFrameText(const std::string& address, const Json::Value& body, uint64_t n,
                              bool swapKeys = false);
  uint64_t NextSendNumber() const;

 private:
  void OnMessage(int id, const std::string& text);
  void AnswerSession(const Json::Value& frame);
  void Serve(const std::string& address, const Json::Value& body, const std::string& replyAddress);
  Json::Value SealLocked(const Json::Value& inner, uint64_t n, bool swapKeys);
  bool Reply(const std::string& replyAddress, const std::string& type, const Json::Value& body);

  mutable std::mutex mutex_;
  std::unique_ptr<Botan::Ed25519_PrivateKey> signingKey_;
  std::unique_ptr<Botan::Ed25519_PrivateKey> otherKey_;
  SessionAnswer answer_ = SessionAnswer::kSigned;
  X25519KeyAgreement agreement_;
  std::string sendKey_;
  std::string receiveKey_;
  uint64_t sendNumber_ = 0;
  uint64_t receiveNumber_ = 0;
  bool established_ = false;
  std::string inbox_;
  std::vector<Received> frames_;
  std::vector<std::string> subscriptions_;
  int refusedSealed_ = 0;
  int connection_ = 0;
  int opens_ = 0;
  int closes_ = 0;
  uint16_t closeCode_ = 0;
  std::string closeReason_;
  bool tls_;
  std::unique_ptr<WebsocketTestServer> socket_;  // last: its thread stops first
};
