/*
 * Runs the session handshake on top of an open connection: send the request, check the reply,
 * register an inbox address, then report the bus open. A step that fails ends in Close with code
 * 1008, so in session mode the owner's open callback runs only after the whole exchange has
 * succeeded.
 */
#include "common/foundation/log-message.h"
#include "common/session/vertx-bus.h"

void VertxBus::RequestSession() {
  Json::Value body;
  const bool asked =
      session_.BuildRequest(&body) &&
      SendFrame(
          "send", kSessionRequestAddress, body, Json::Value(),
          [this](const Json::Value& frame, const BusReplier&) { OnSessionReply(frame); },
          [this](const Json::Value&) { OnSessionRefused(); });
  if (!asked) {
    VLOG(kLogError) << "VertxBus: could not ask for a session, closing";
    Close(1008, "session refused");
  }
}

void VertxBus::OnSessionReply(const Json::Value& frame) {
  if (!session_.Accept(frame.isMember("body") ? frame["body"] : Json::Value())) {
    VLOG(kLogError) << "VertxBus: the server did not sign the session, closing";
    Close(1008, "session refused");
    return;
  }
  // The inbox needs no handler: what the server sends there is sealed and carries its real
  // address in the address header.
  const std::string inbox = NewReplyAddress();
  if (!SendControl("register", inbox, Json::Value())) {
    VLOG(kLogError) << "VertxBus: could not open the inbox of the session, closing";
    Close(1008, "session refused");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    sessionInbox_ = inbox;
  }
  // Set before the callback, because IsOpen() stays false in session mode until this flag is true
  // and the callback may already ask.
  sessionEstablished_.store(true);
  if (onOpen_) onOpen_();
}

void VertxBus::OnSessionRefused() {
  VLOG(kLogError) << "VertxBus: could not open a session, closing";
  Close(1008, "session refused");
}
