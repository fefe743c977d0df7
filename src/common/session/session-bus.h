#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <json/value.h>

#include "common/foundation/timer-event.h"
#include "common/session/bus-types.h"
#include "common/session/vertx-bus.h"

// The transport session code uses to reach the event bus.
class SessionBus {
 public:
  virtual ~SessionBus() = default;

  virtual bool Open(const std::string& url, BusOpenCallback onOpen, BusCloseCallback onClose,
                    BusFailCallback onFail, VertxBusOptions options) = 0;
  virtual bool Send(const std::string& address, const Json::Value& body,
                    BusReplyHandler replyHandler, BusFailureHandler failureHandler) = 0;
  virtual bool Register(const std::string& address, BusReplyHandler handler,
                        BusFailureHandler failureHandler) = 0;
  virtual bool Unregister(const std::string& address) = 0;
  virtual bool Close() = 0;
  // Waits until the transport's io thread has ended.
  virtual void Join() = 0;
  virtual bool IsOpen() = 0;
  virtual void SetDefaultHeaders(const Json::Value& headers) = 0;
};

// A session bus with a VertxBus of its own.
class OwnedSessionBus : public SessionBus {
 public:
  bool Open(const std::string& url, BusOpenCallback onOpen, BusCloseCallback onClose,
            BusFailCallback onFail, VertxBusOptions options) override;
  bool Send(const std::string& address, const Json::Value& body, BusReplyHandler replyHandler,
            BusFailureHandler failureHandler) override;
  bool Register(const std::string& address, BusReplyHandler handler,
                BusFailureHandler failureHandler) override;
  bool Unregister(const std::string& address) override;
  bool Close() override;
  void Join() override;
  bool IsOpen() override;
  void SetDefaultHeaders(const Json::Value& headers) override;

  VertxBus& Bus() { return bus_; }

 private:
  VertxBus bus_;
};

// Borrows a VertxBus that somebody else owns and keeps open (the core's bus): opens no second
// websocket, remembers the addresses it registered and gives them back when released.
class BorrowedSessionBus : public SessionBus {
 public:
  // `bus` may be null and must outlive this object; `isCoreBusRegistered`, when set, tells
  // whether the bus may be used now.
  BorrowedSessionBus(VertxBus* bus, std::function<bool()> isCoreBusRegistered);
  ~BorrowedSessionBus() override;

  // Only the open and close callbacks are used; the open callback runs on the timer thread
  // "BorrowedSessionBusOpenTimer" about 1 ms later.
  bool Open(const std::string& url, BusOpenCallback onOpen, BusCloseCallback onClose,
            BusFailCallback onFail, VertxBusOptions options) override;
  bool Send(const std::string& address, const Json::Value& body, BusReplyHandler replyHandler,
            BusFailureHandler failureHandler) override;
  bool Register(const std::string& address, BusReplyHandler handler,
                BusFailureHandler failureHandler) override;
  bool Unregister(const std::string& address) override;
  bool Close() override { return Release(); }
  void Join() override {}  // the bus's thread belongs to its owner
  bool IsOpen() override;
  void SetDefaultHeaders(const Json::Value&) override {}  // the owner's headers stay

  // Unregisters what this object registered and calls the close callback with success; the
  // websocket stays open.
  bool Release();
  // The owner tells that the borrowed bus has closed.
  void OnCoreBusDown(std::error_code error);

 private:
  VertxBus* bus_;
  std::function<bool()> isCoreBusRegistered_;
  std::mutex mutex_;
  std::vector<std::string> addresses_;
  bool warned_ = false;
  BusCloseCallback onClose_;
  TimerEvent openTimer_{"TimerEvent"};
};
