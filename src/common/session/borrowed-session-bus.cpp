/*
 * Lets a session use a bus that the core already has open, without opening or closing a socket.
 * Open checks the bus and reports success through a one-shot timer; Register records the addresses
 * taken here, and Release gives them back. The mutex guards the address list, the close callback
 * and the warning flag, and is not held during bus calls or callbacks.
 */
#include <algorithm>

#include "common/foundation/log-message.h"
#include "common/session/session-bus.h"

BorrowedSessionBus::BorrowedSessionBus(VertxBus* bus, std::function<bool()> isCoreBusRegistered)
    : bus_(bus), isCoreBusRegistered_(std::move(isCoreBusRegistered)) {
  openTimer_.SetName("BorrowedSessionBusOpenTimer");
  openTimer_.SetInterval(1);
  openTimer_.SetSingleShot(true);
}

// Owners release first: the recorded addresses are not unregistered here.
BorrowedSessionBus::~BorrowedSessionBus() {
  openTimer_.Stop();
}

// The url and options have no use on a socket that is already connected, and a refusal is told by
// the return value alone, not by the fail callback.
bool BorrowedSessionBus::Open(const std::string& /*url*/, BusOpenCallback onOpen,
                              BusCloseCallback onClose, BusFailCallback /*onFail*/,
                              VertxBusOptions /*options*/) {
  const char* missing = nullptr;
  if (bus_ == nullptr) {
    missing = "absent";
  } else if (!bus_->IsOpen()) {
    // The null test has to come first, as this one dereferences the bus. An empty
    // `isCoreBusRegistered_` counts as registered.
    missing = "not open";
  } else if (isCoreBusRegistered_ && !isCoreBusRegistered_()) {
    missing = "not registered";
  }
  if (missing != nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Repeated attempts log once; a successful Open clears the flag, so a later outage is logged
    // again.
    if (!warned_) {
      warned_ = true;
      VLOG(kLogInfo) << "BorrowedSessionBus: nothing to borrow yet, the core's bus is " << missing;
    }
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    warned_ = false;
    onClose_ = std::move(onClose);
  }
  openTimer_.SetCallback([onOpen = std::move(onOpen)] {
    if (onOpen) onOpen();
  });
  openTimer_.Start();
  VLOG(kLogInfo) << "BorrowedSessionBus: borrowing the core's socket, no second connection opened";
  return true;
}

bool BorrowedSessionBus::Send(const std::string& address, const Json::Value& body,
                              BusReplyHandler replyHandler, BusFailureHandler failureHandler) {
  if (bus_ == nullptr) return false;
  return bus_->Send(address, body, std::move(replyHandler), std::move(failureHandler));
}

bool BorrowedSessionBus::Register(const std::string& address, BusReplyHandler handler,
                                  BusFailureHandler failureHandler) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An address already taken succeeds at once: the first handler stays and the new one is
    // dropped.
    if (std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end()) {
      return true;
    }
  }
  if (bus_ == nullptr ||
      !bus_->Register(address, Json::Value(), std::move(handler), std::move(failureHandler))) {
    return false;
  }
  // Recorded only after the bus accepted it, so Release does not unregister an address that was
  // refused.
  std::lock_guard<std::mutex> lock(mutex_);
  addresses_.push_back(address);
  return true;
}

bool BorrowedSessionBus::Unregister(const std::string& address) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(addresses_.begin(), addresses_.end(), address);
    // Only addresses registered through this object can be removed here, which leaves the core's
    // own registrations alone.
    if (it == addresses_.end()) return false;
    // Forgotten before the bus is asked, so the address is gone from the list even if the bus then
    // refuses.
    addresses_.erase(it);
  }
  if (bus_ == nullptr) return false;
  return bus_->Unregister(address, Json::Value());
}

bool BorrowedSessionBus::IsOpen() {
  return bus_ != nullptr && bus_->IsOpen();
}

bool BorrowedSessionBus::Release() {
  openTimer_.Stop();
  std::vector<std::string> taken;
  BusCloseCallback onClose;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping empties both members under the lock, so a second Release finds no addresses and no
    // callback, and each close callback runs once at most.
    taken.swap(addresses_);
    onClose.swap(onClose_);
  }
  if (bus_ != nullptr) {
    for (const std::string& address : taken) bus_->Unregister(address, Json::Value());
  }
  // An empty error code marks a deliberate close; OnCoreBusDown passes on the error it was given.
  if (onClose) onClose(std::error_code());
  VLOG(kLogInfo) << "BorrowedSessionBus: released " << taken.size()
                 << " addresses, socket left open";
  return true;
}

void BorrowedSessionBus::OnCoreBusDown(std::error_code error) {
  BusCloseCallback onClose;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    addresses_.clear();  // the bus is gone: nothing to send
    onClose.swap(onClose_);
  }
  if (!onClose) return;
  VLOG(kLogInfo) << "BorrowedSessionBus: the core's socket went down";
  onClose(error);
}
