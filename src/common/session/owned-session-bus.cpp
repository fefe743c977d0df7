/*
 * Forwards the session bus interface call by call to the VertxBus it holds by value, so the bus
 * lives exactly as long as this object. Callbacks, handlers and options are moved through, and
 * each result comes back unchanged.
 */
#include "common/session/session-bus.h"

bool OwnedSessionBus::Open(const std::string& url, BusOpenCallback onOpen, BusCloseCallback onClose,
                           BusFailCallback onFail, VertxBusOptions options) {
  return bus_.Connect(url, std::move(onOpen), std::move(onClose), std::move(onFail),
                      std::move(options));
}

bool OwnedSessionBus::Send(const std::string& address, const Json::Value& body,
                           BusReplyHandler replyHandler, BusFailureHandler failureHandler) {
  return bus_.Send(address, body, std::move(replyHandler), std::move(failureHandler));
}

bool OwnedSessionBus::Register(const std::string& address, BusReplyHandler handler,
                               BusFailureHandler failureHandler) {
  return bus_.Register(address, std::move(handler), std::move(failureHandler));
}

bool OwnedSessionBus::Unregister(const std::string& address) {
  return bus_.Unregister(address);
}

bool OwnedSessionBus::Close() {
  return bus_.Close();
}

// Has real work to do, unlike in the borrowed variant: the io thread here belongs to this object's
// own bus.
void OwnedSessionBus::Join() {
  bus_.JoinIoThread();
}

bool OwnedSessionBus::IsOpen() {
  return bus_.IsOpen();
}

void OwnedSessionBus::SetDefaultHeaders(const Json::Value& headers) {
  bus_.SetDefaultHeaders(headers);
}
