#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include <json/value.h>

#include "common/session/bus-session-names.h"

class VertxBus;

// The reply address of a message being handled, and the bus to answer on.
class BusReplier {
 public:
  BusReplier() = default;
  BusReplier(VertxBus* bus, std::string replyAddress)
      : bus_(bus), replyAddress_(std::move(replyAddress)) {}

  const std::string& ReplyAddress() const { return replyAddress_; }
  // Sends `body` to the reply address; writes nothing without one or while the bus is not ready.
  bool Reply(const Json::Value& body,
             std::function<void(const Json::Value&, const BusReplier&)> replyHandler = {},
             std::function<void(const Json::Value&)> failureHandler = {}) const;

 private:
  VertxBus* bus_ = nullptr;
  std::string replyAddress_;
};

// A message for a registered address or an awaited reply: the whole frame and its replier.
using BusReplyHandler = std::function<void(const Json::Value& frame, const BusReplier& replier)>;
// {"failureCode", "failureType", "message"}.
using BusFailureHandler = std::function<void(const Json::Value& failure)>;
using BusOpenCallback = std::function<void()>;
using BusCloseCallback = std::function<void(std::error_code)>;
using BusFailCallback = std::function<void(std::error_code, const Json::Value& frame)>;

enum class BusConnectionState : int32_t {
  kConnecting = 0,
  kOpen = 1,
  kClosing = 2,
  kClosed = 3,
};

struct VertxBusOptions {
  uint32_t pingIntervalMs = 5000;           // application ping frame; 0: none
  uint32_t websocketPingIntervalMs = 5000;  // websocket ping control frame; 0: none
  int32_t pongTimeoutMs = 5000;
  std::string cookie;
  bool useProxy = false;
  std::string proxyHost;
  int32_t proxyPort = 0;
  std::string proxyUser;
  std::string proxyPassword;
  bool useSession = false;
  // The server's Ed25519 verification key: standard base64 of its 32 bytes.
  std::string serverVerificationKey = kDefaultServerVerificationKey;
  // An awaited reply is given up between this and one second more after sending.
  uint32_t replyTimeoutMs = 60000;
};

// A failure object: exactly {"failureCode", "failureType", "message"}.
Json::Value BusFailure(const Json::Value& code, const Json::Value& type,
                       const Json::Value& message);
