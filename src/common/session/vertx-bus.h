#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "common/foundation/timer-event.h"
#include "common/session/bus-session.h"
#include "common/session/bus-types.h"

class WebsocketTransport;

// The client of the server's event bus: one websocket connection, plain or TLS, carrying JSON
// frames; optional signed and encrypted session layer. Nothing reconnects by itself: the owner
// decides after the close or fail callback whether to call Connect again.
//
// One io thread per connection runs every websocket handler, message handler and callback
// (except the reply time-outs, which run on the sweep timer's thread). No handler runs while
// the bus holds one of its locks, so handlers may send, register and unregister.
class VertxBus {
 public:
  VertxBus();
  ~VertxBus();
  VertxBus(const VertxBus&) = delete;
  VertxBus& operator=(const VertxBus&) = delete;

  // True when the attempt started; the outcome arrives through the callbacks.
  bool Connect(const std::string& url, BusOpenCallback onOpen, BusCloseCallback onClose,
               BusFailCallback onFail, VertxBusOptions options);
  bool Close(uint16_t code, const std::string& reason);
  bool Close() { return Close(1000, std::string()); }
  // Open and, in session mode, the session established.
  bool IsOpen() const;
  BusConnectionState State() const { return state_.load(); }
  bool UsesSession() const { return useSession_.load(); }
  void JoinIoThread();

  bool Send(const std::string& address, const Json::Value& body, const Json::Value& headers,
            BusReplyHandler replyHandler = {}, BusFailureHandler failureHandler = {});
  bool Send(const std::string& address, const Json::Value& body, BusReplyHandler replyHandler = {},
            BusFailureHandler failureHandler = {});
  bool Register(const std::string& address, const Json::Value& headers, BusReplyHandler handler,
                BusFailureHandler failureHandler = {});
  bool Register(const std::string& address, BusReplyHandler handler,
                BusFailureHandler failureHandler = {});
  bool Unregister(const std::string& address, const Json::Value& headers);
  bool Unregister(const std::string& address);

  void SetDefaultHeaders(const Json::Value& headers);
  Json::Value MergeHeaders(const Json::Value& headers) const;

  // Frame writers (used by the operations above and by the session layer).
  bool SendFrame(const std::string& type, const std::string& address, const Json::Value& body,
                 const Json::Value& headers, BusReplyHandler replyHandler,
                 BusFailureHandler failureHandler);
  bool SendControl(const std::string& type, const std::string& address, const Json::Value& headers);
  bool SendAction(const std::string& action, const std::string& address,
                  const Json::Value& headers);
  bool SendPing();
  bool SendWebsocketPing();
  static std::string NewReplyAddress();

 private:
  struct PendingReply {
    BusReplyHandler replyHandler;
    BusFailureHandler failureHandler;
  };
  struct BusHandlerEntry {
    BusReplyHandler handler;
    BusFailureHandler failureHandler;
  };
  struct PingThread {
    std::unique_ptr<std::thread> thread;
    bool running = false;
    std::mutex mutex;
    std::condition_variable wake;
  };
  using SendClock = std::chrono::steady_clock;

  // Connection (vertx-bus.cpp).
  void OnOpen();
  void OnClose(std::error_code error);
  void OnFail(std::error_code error);
  void OnPongTimeout();
  void AccessLog(const std::string& text);
  bool OnIoThread() const;
  void StartPingThread(PingThread* ping, const char* name, bool websocketPing);
  void StopPingThread(PingThread* ping);
  void PingLoop(PingThread* ping, bool websocketPing);

  // Messaging (vertx-bus-messaging.cpp).
  void OnMessage(const std::string& payload);
  void Dispatch(const std::string& payload);
  void StartReplySweep();
  void StopReplySweep();
  void SweepReplies();

  // Session layer (vertx-bus-session.cpp).
  void RequestSession();
  void OnSessionReply(const Json::Value& frame);
  void OnSessionRefused();

  std::unique_ptr<WebsocketTransport> transport_;
  std::shared_ptr<std::thread> ioThread_;
  std::atomic<std::thread::id> ioThreadId_{};
  std::mutex threadMutex_;
  PingThread ping_;
  PingThread websocketPing_;
  std::atomic<BusConnectionState> state_{BusConnectionState::kClosed};
  VertxBusOptions options_;
  std::atomic<bool> useSession_{false};

  std::map<std::string, PendingReply> replies_;
  std::map<std::string, SendClock::time_point> sendTimes_;
  std::map<std::string, std::vector<BusHandlerEntry>> handlers_;
  std::set<std::string> unregistered_;
  std::string sessionInbox_;
  std::mutex replyMutex_;
  std::mutex handlerMutex_;
  TimerEvent sweep_{"TimerEvent"};

  BusSession session_;
  std::atomic<bool> sessionEstablished_{false};
  std::mutex sendMutex_;

  BusOpenCallback onOpen_;
  BusCloseCallback onClose_;
  BusFailCallback onFail_;
  bool tls_ = false;

  mutable std::mutex headersMutex_;
  Json::Value defaultHeaders_;
};
