/*
 * Sends, registers and delivers the JSON frames of the event bus. Outgoing messages pass through
 * SendFrame, which seals them once the session is established and files the reply handler under a
 * new reply address. Incoming text goes to Dispatch, which unseals it and looks for registered
 * handlers first, then for a pending reply under the same address. A timer sweep fails the replies
 * that stay out too long. handlerMutex_ and replyMutex_ guard the tables, and handlers are called
 * with neither held, so they may use the bus again.
 */
#include <utility>

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/session/vertx-bus.h"
#include "common/session/websocket/websocket-transport.h"

namespace {

bool IsFailureFrame(const Json::Value& frame) {
  const Json::Value& type = frame["type"];
  return type.isString() && type.asString() == "err";
}

// Fills in -1, "UNKNOWN" and an empty message for what the frame lacks, so a failure handler finds
// all three members.
Json::Value FailureOf(const Json::Value& frame) {
  return BusFailure(frame.isMember("failureCode") ? frame["failureCode"] : Json::Value(-1),
                    frame.isMember("failureType") ? frame["failureType"] : Json::Value("UNKNOWN"),
                    frame.isMember("message") ? frame["message"] : Json::Value(""));
}

// An address member: absent or null is the empty address; anything but a string is refused.
bool ReadAddress(const Json::Value& frame, const char* key, std::string* address) {
  const Json::Value& member = frame[key];
  // The const lookup gives null for an absent member, so absent and null need one test only.
  if (member.isNull()) {
    address->clear();
    return true;
  }
  if (!member.isString()) return false;
  *address = member.asString();
  return true;
}

}  // namespace

Json::Value BusFailure(const Json::Value& code, const Json::Value& type,
                       const Json::Value& message) {
  Json::Value failure(Json::objectValue);
  failure["failureCode"] = code;
  failure["failureType"] = type;
  failure["message"] = message;
  return failure;
}

bool BusReplier::Reply(const Json::Value& body, BusReplyHandler replyHandler,
                       BusFailureHandler failureHandler) const {
  // An empty reply address means the other side expects no answer. Otherwise the reply is an
  // ordinary send to that address, and can itself ask for a reply.
  if (bus_ == nullptr || replyAddress_.empty()) return false;
  return bus_->Send(replyAddress_, body, Json::Value(), std::move(replyHandler),
                    std::move(failureHandler));
}

bool VertxBus::Send(const std::string& address, const Json::Value& body, const Json::Value& headers,
                    BusReplyHandler replyHandler, BusFailureHandler failureHandler) {
  if (!IsOpen()) return false;
  return SendFrame("send", address, body, headers, std::move(replyHandler),
                   std::move(failureHandler));
}

bool VertxBus::Send(const std::string& address, const Json::Value& body,
                    BusReplyHandler replyHandler, BusFailureHandler failureHandler) {
  return Send(address, body, Json::Value(), std::move(replyHandler), std::move(failureHandler));
}

bool VertxBus::SendFrame(const std::string& type, const std::string& address,
                         const Json::Value& body, const Json::Value& headers,
                         BusReplyHandler replyHandler, BusFailureHandler failureHandler) {
  // Checked here too because SendAction comes in directly, without passing through Send.
  if (state_.load() != BusConnectionState::kOpen) return false;
  const Json::Value merged = MergeHeaders(headers);
  Json::Value frame(Json::objectValue);
  frame["type"] = type;
  frame["address"] = address;
  frame["headers"] = merged;
  frame["body"] = body;

  // Held to the write, so sealed frames leave in the order of their numbers.
  std::lock_guard<std::mutex> sending(sendMutex_);
  if (session_.IsEstablished()) {
    Json::Value inner(Json::objectValue);
    inner["address"] = address;
    inner["headers"] = merged;
    inner["body"] = body;
    Json::Value sealed;
    // When sealing fails nothing is sent in the clear instead, and no reply handler has been filed
    // yet.
    if (!session_.Seal(inner, &sealed)) return false;
    Json::Value outer(Json::objectValue);
    // The real address, headers and body are inside the seal; of the headers only this token is
    // repeated outside, beside a fixed address.
    if (merged.isObject() && merged.isMember("X-XSRF-TOKEN")) {
      outer["X-XSRF-TOKEN"] = merged["X-XSRF-TOKEN"];
    }
    frame["headers"] = outer;
    frame["address"] = kSealedFrameAddress;
    frame["body"] = sealed;
  }
  // Filed before the write, since the reply may arrive on another thread before SendText returns.
  // A failure handler without a reply handler isn't kept.
  if (replyHandler) {
    const std::string replyAddress = NewReplyAddress();
    frame["replyAddress"] = replyAddress;
    // Taken while sendMutex_ is held, so nothing may send while holding replyMutex_: the opposite
    // order could deadlock.
    std::lock_guard<std::mutex> lock(replyMutex_);
    replies_[replyAddress] = {std::move(replyHandler), std::move(failureHandler)};
    sendTimes_[replyAddress] = SendClock::now();
  }
  const std::string text = WriteCompactJson(frame);
  return !text.empty() && transport_->SendText(text);
}

// Writes a plain control frame. Register and Unregister check IsOpen first and come here only
// while sessionInbox_ is empty; otherwise they use SendAction.
bool VertxBus::SendControl(const std::string& type, const std::string& address,
                           const Json::Value& headers) {
  Json::Value frame(Json::objectValue);
  frame["type"] = type;
  frame["address"] = address;
  frame["headers"] = MergeHeaders(headers);
  const std::string text = WriteCompactJson(frame);
  return !text.empty() && transport_->SendText(text);
}

bool VertxBus::SendAction(const std::string& action, const std::string& address,
                          const Json::Value& headers) {
  // Works on a copy, and starts from an empty object when the headers aren't one. An "action"
  // given by the caller is overwritten.
  Json::Value actionHeaders = headers.isObject() ? headers : Json::Value(Json::objectValue);
  actionHeaders["action"] = action;
  Json::Value body(Json::objectValue);
  body["address"] = address;
  return SendFrame("send", kSessionServiceAddress, body, actionHeaders, {}, {});
}

bool VertxBus::Register(const std::string& address, const Json::Value& headers,
                        BusReplyHandler handler, BusFailureHandler failureHandler) {
  // Dispatch calls a registered handler without testing it, so an empty one must be refused here.
  if (!IsOpen() || !handler) return false;
  bool hadHandlers;
  bool viaSession;
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    std::vector<BusHandlerEntry>& list = handlers_[address];
    hadHandlers = !list.empty();
    list.push_back({std::move(handler), std::move(failureHandler)});
    unregistered_.erase(address);
    viaSession = !sessionInbox_.empty();
  }
  // Only the first handler of an address is announced to the other end. A second Register for it
  // just adds to the list and sends no frame.
  if (hadHandlers) return true;
  return viaSession ? SendAction(kRegisterAction, address, headers)
                    : SendControl("register", address, headers);
}

bool VertxBus::Register(const std::string& address, BusReplyHandler handler,
                        BusFailureHandler failureHandler) {
  return Register(address, Json::Value(), std::move(handler), std::move(failureHandler));
}

bool VertxBus::Unregister(const std::string& address, const Json::Value& headers) {
  if (!IsOpen()) return false;
  bool viaSession;
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    // Removes all handlers of the address, not a single one. The lookup may leave an empty list in
    // the map, which the code treats as no handler.
    std::vector<BusHandlerEntry>& list = handlers_[address];
    if (list.empty()) return true;
    list.clear();
    // Remembered so that messages still on their way are dropped quietly instead of logged as
    // having no handler; a new Register takes the address out again.
    unregistered_.insert(address);
    viaSession = !sessionInbox_.empty();
  }
  return viaSession ? SendAction(kUnregisterAction, address, headers)
                    : SendControl("unregister", address, headers);
}

bool VertxBus::Unregister(const std::string& address) {
  return Unregister(address, Json::Value());
}

void VertxBus::StartReplySweep() {
  sweep_.SetInterval(1000);
  sweep_.SetSingleShot(false);
  // The callback holds a bare `this`, so the sweep must be stopped before the bus is destroyed.
  sweep_.SetCallback([this] { SweepReplies(); });
  sweep_.Start();
}

void VertxBus::StopReplySweep() {
  sweep_.Stop();
  std::lock_guard<std::mutex> lock(replyMutex_);
  // Only the times go. A handler left in replies_ can still receive its reply, but the sweep,
  // which walks sendTimes_, no longer expires it.
  sendTimes_.clear();
}

void VertxBus::SweepReplies() {
  // Monotonic: setting the machine's clock neither hastens nor delays a time-out.
  const auto now = SendClock::now();
  const auto timeout = std::chrono::milliseconds(options_.replyTimeoutMs);
  // Expired replies are moved out and failed after the lock is released, because a failure handler
  // may send again, and that takes replyMutex_.
  std::map<std::string, PendingReply> expired;
  {
    std::lock_guard<std::mutex> lock(replyMutex_);
    for (auto it = sendTimes_.begin(); it != sendTimes_.end();) {
      // An entry exactly as old as the limit expires. One just short of it waits for the next
      // sweep, so a failure can come up to one interval late.
      if (now - it->second < timeout) {
        ++it;
        continue;
      }
      auto reply = replies_.find(it->first);
      if (reply != replies_.end()) {
        expired.emplace(reply->first, std::move(reply->second));
        replies_.erase(reply);
      }
      it = sendTimes_.erase(it);
    }
  }
  for (auto& [address, reply] : expired) {
    if (!reply.failureHandler) continue;
    reply.failureHandler(
        BusFailure(-1, "REPLY_TIMEOUT", "No reply received for send on address " + address));
  }
}

void VertxBus::OnMessage(const std::string& payload) {
  Dispatch(payload);
}

void VertxBus::Dispatch(const std::string& payload) {
  Json::Value frame;
  if (!ParseJsonBody(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &frame) ||
      !frame.isObject()) {
    VLOG(kLogError) << "VertxBus: dropping a message that is not a JSON object";
    return;
  }

  // The const view keeps the lookup from adding a null "body" to the frame. `body` refers into
  // `frame`, so it changes once frame["body"] is assigned below; read `inner` from there on.
  const Json::Value& body = std::as_const(frame)["body"];
  if (body.isObject() && body.isMember(kSealedMember)) {
    Json::Value inner;
    if (!session_.Open(body[kSealedMember], &inner)) {
      VLOG(kLogError) << "VertxBus: dropping a message the session could not open";
      return;
    }
    frame["headers"] = inner["headers"];
    frame["body"] = inner["body"];
    // A sealed failure carries its details in the inner body; they are lifted to the top of the
    // frame, where FailureOf looks for them.
    if (IsFailureFrame(frame) && inner["body"].isObject()) {
      for (const char* key : {"failureCode", "failureType", "message"}) {
        if (inner["body"].isMember(key)) frame[key] = inner["body"][key];
      }
    }
    Json::Value& headers = frame["headers"];
    // The outer address of a sealed frame isn't the target; the one in this header replaces it,
    // and the header is removed so handlers don't see it.
    if (headers.isObject() && headers.isMember(kAddressHeader)) {
      frame["address"] = headers[kAddressHeader];
      headers.removeMember(kAddressHeader);
    }
  } else if (session_.IsEstablished()) {
    // Once the session holds its keys, a frame in the clear may be forged or replayed.
    VLOG(kLogError) << "VertxBus: dropping a message that is not sealed";
    return;
  }

  std::string replyAddress;
  std::string address;
  if (!ReadAddress(frame, "replyAddress", &replyAddress) ||
      !ReadAddress(frame, "address", &address)) {
    VLOG(kLogError) << "VertxBus: dropping a message whose address is not a string";
    return;
  }
  const bool failure = IsFailureFrame(frame);

  std::vector<BusHandlerEntry> entries;
  bool unregistered;
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    auto it = handlers_.find(address);
    // A copy, so handlers can register and unregister while the loop runs. One removed meanwhile
    // may still get this message.
    if (it != handlers_.end()) entries = it->second;
    unregistered = unregistered_.count(address) > 0;
  }
  if (!entries.empty()) {
    for (const BusHandlerEntry& entry : entries) {
      if (failure) {
        if (entry.failureHandler) entry.failureHandler(FailureOf(frame));
      } else {
        entry.handler(frame, BusReplier(this, replyAddress));
      }
    }
    return;
  }

  PendingReply pending;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(replyMutex_);
    // Time and handler go under one lock, so either the reply or the time-out reaches the sender,
    // not both. A second reply to the same address finds nothing here.
    sendTimes_.erase(address);
    auto it = replies_.find(address);
    if (it != replies_.end()) {
      pending = std::move(it->second);
      replies_.erase(it);
      found = true;
    }
  }
  if (found) {
    if (failure) {
      if (pending.failureHandler) pending.failureHandler(FailureOf(frame));
    } else {
      // Needs no test, as SendFrame files an entry only when the reply handler is set.
      pending.replyHandler(frame, BusReplier(this, replyAddress));
    }
    return;
  }

  // A failure that nobody waits for goes to onFail_ with a fixed error code; the details are in
  // the frame.
  if (failure) {
    if (onFail_) onFail_(std::make_error_code(std::errc::connection_refused), frame);
  } else if (!unregistered) {
    AccessLog("No handler found for message: " + WriteCompactJson(frame));
  }
}
