/*
 * Drives the life of one connection, from connecting to open to closing and back to closed.
 * Connect starts the transport and then an io thread for its event loop, and the handlers set in
 * the constructor bring the loop's events back here. Opening starts two ping threads and the reply
 * sweep; closing stops them before the owner's callback runs. Close and OnOpen may race on
 * different threads, so both change the state by compare-and-exchange.
 */
#include "common/session/vertx-bus.h"

#include <cctype>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "common/session/websocket/websocket-transport.h"

namespace {

constexpr char kWebsocketPath[] = "/websocket";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

VertxBus::VertxBus() {
  WebsocketHandlers handlers;
  handlers.open = [this] { OnOpen(); };
  handlers.close = [this](std::error_code error) { OnClose(error); };
  handlers.fail = [this](std::error_code error) { OnFail(error); };
  handlers.message = [this](const std::string& payload) { OnMessage(payload); };
  handlers.pongTimeout = [this] { OnPongTimeout(); };
  handlers.accessLog = [](const std::string& line) { VLOG(kLogVerbose) << line; };
  transport_ = std::make_unique<WebsocketTransport>(std::move(handlers));
}

VertxBus::~VertxBus() {
  // Close also returns false for a bus that was closed or still connecting, but both end in
  // kClosed. Any other state here means an open connection that could not be closed.
  if (!Close(1000, std::string()) && state_.load() != BusConnectionState::kClosed) {
    transport_->StopLoop();  // the library refused to close: do not wait for the connection
  }
  // Joined first, because OnClose on the io thread stops the same ping threads, and StopPingThread
  // joins and resets the thread pointer outside its lock.
  JoinIoThread();
  // Nothing left running when the connection never reached its close handler.
  StopPingThread(&ping_);
  StopPingThread(&websocketPing_);
  StopReplySweep();
}

bool VertxBus::OnIoThread() const {
  return ioThreadId_.load() == std::this_thread::get_id();
}

void VertxBus::AccessLog(const std::string& text) {
  transport_->AccessLog(text);
}

bool VertxBus::Connect(const std::string& url, BusOpenCallback onOpen, BusCloseCallback onClose,
                       BusFailCallback onFail, VertxBusOptions options) {
  if (OnIoThread()) {
    // The io thread would have to join itself.
    AccessLog("Connection Error: connect asked from the connection's own thread");
    return false;
  }
  if (state_.load() != BusConnectionState::kClosed) {
    AccessLog("Connection Error: not in CLOSE state");
    return false;
  }
  // The previous io thread can still be finishing its last callback, so it must end before the
  // callbacks and options it reads are replaced.
  JoinIoThread();
  onOpen_ = std::move(onOpen);
  onClose_ = std::move(onClose);
  onFail_ = std::move(onFail);
  options_ = std::move(options);
  useSession_.store(options_.useSession);
  if (options_.useSession) session_.SetVerificationKey(options_.serverVerificationKey);
  sessionEstablished_.store(false);
  // OnOpen accepts only this state, so it must be set before the transport starts.
  state_.store(BusConnectionState::kConnecting);

  std::string target = url;
  for (char& c : target) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!EndsWith(target, kWebsocketPath)) target += kWebsocketPath;
  tls_ = target.rfind("https", 0) == 0 || target.rfind("wss", 0) == 0;

  WebsocketSettings settings;
  settings.tls = tls_;
  settings.pongTimeoutMs = options_.pongTimeoutMs;
  settings.cookie = options_.cookie;
  if (options_.useProxy) {
    settings.proxy = "http://" + options_.proxyHost + ":" + std::to_string(options_.proxyPort);
    settings.proxyUser = options_.proxyUser;
    settings.proxyPassword = options_.proxyPassword;
  }
  std::string errorText;
  switch (transport_->Connect(target, settings, &errorText)) {
    case WebsocketStart::kStarted:
      break;
    case WebsocketStart::kNoConnection:
      state_.store(BusConnectionState::kClosed);
      return false;
    case WebsocketStart::kProxyAuthError:
      AccessLog("Set proxy auth Error: " + errorText);
      state_.store(BusConnectionState::kClosed);
      return false;
    case WebsocketStart::kError:
      AccessLog("Connection Error: " + errorText);
      state_.store(BusConnectionState::kClosed);
      return false;
  }

  std::lock_guard<std::mutex> lock(threadMutex_);
  ioThread_ = std::make_shared<std::thread>([this] {
    // Stored by the new thread itself before the loop runs, so OnIoThread() is already right in
    // the first handler the loop calls.
    ioThreadId_.store(std::this_thread::get_id());
    transport_->Run();
  });
  return true;
}

// True means a close is under way; false means nothing was left to close, a connecting attempt was
// dropped, or the transport refused. The loop reads the state again whenever another thread
// changed it before the exchange.
bool VertxBus::Close(uint16_t code, const std::string& reason) {
  for (;;) {
    BusConnectionState state = state_.load();
    switch (state) {
      case BusConnectionState::kClosing:
        return true;
      case BusConnectionState::kClosed:
        return false;
      case BusConnectionState::kConnecting:
        // Winning this exchange makes a later OnOpen return at once. There is no open websocket to
        // close politely yet, so the event loop is simply stopped.
        if (!state_.compare_exchange_strong(state, BusConnectionState::kClosed)) continue;
        transport_->ReleaseWork();
        transport_->StopLoop();
        return false;
      case BusConnectionState::kOpen:
        if (!state_.compare_exchange_strong(state, BusConnectionState::kClosing)) continue;
        transport_->ReleaseWork();
        if (transport_->Close(code, reason)) return true;
        state = BusConnectionState::kClosing;
        // Goes back to kOpen only from kClosing: if OnClose has meanwhile stored kClosed, that
        // must stand.
        state_.compare_exchange_strong(state, BusConnectionState::kOpen);
        return false;
    }
  }
}

bool VertxBus::IsOpen() const {
  return state_.load() == BusConnectionState::kOpen &&
         (!useSession_.load() || sessionEstablished_.load());
}

void VertxBus::JoinIoThread() {
  std::lock_guard<std::mutex> lock(threadMutex_);
  if (!ioThread_) return;
  if (ioThread_->get_id() == std::this_thread::get_id()) {
    ioThread_->detach();  // cannot join itself; it ends on its own
  } else if (ioThread_->joinable()) {
    ioThread_->join();
  }
  ioThread_.reset();
  // The system may give an ended thread's id to a new thread, which OnIoThread() would then
  // mistake for this one.
  ioThreadId_.store(std::thread::id());
}

void VertxBus::OnOpen() {
  BusConnectionState connecting = BusConnectionState::kConnecting;
  // Fails when Close has already given up the attempt; no ping thread or sweep may start then.
  if (!state_.compare_exchange_strong(connecting, BusConnectionState::kOpen)) return;
  StartPingThread(&ping_, "VertxPingThread", false);
  StartPingThread(&websocketPing_, "VertxWebsocketPingThread", true);
  StartReplySweep();
  if (options_.useSession) {
    RequestSession();
  } else if (onOpen_) {
    onOpen_();
  }
}

void VertxBus::OnClose(std::error_code error) {
  state_.store(BusConnectionState::kClosing);
  sessionEstablished_.store(false);
  session_.Reset();
  StopPingThread(&ping_);
  StopPingThread(&websocketPing_);
  StopReplySweep();

  std::map<std::string, PendingReply> pending;
  {
    std::lock_guard<std::mutex> lock(replyMutex_);
    // Swapping empties the shared map in one step, so an entry reported as failed below can no
    // longer be found there and settled a second time.
    pending.swap(replies_);
    sendTimes_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handlers_.clear();
    unregistered_.clear();
    sessionInbox_.clear();
  }
  for (auto& [address, reply] : pending) {
    if (!reply.failureHandler) continue;
    reply.failureHandler(
        BusFailure(-1, "CONNECTION_CLOSED",
                   "Connection closed before a reply was received on address " + address));
  }
  transport_->ReleaseWork();
  if (onClose_) onClose_(error);
  // Stored last, because Connect accepts only kClosed: until then no other thread can start an
  // attempt that replaces onClose_ while it runs.
  state_.store(BusConnectionState::kClosed);
}

void VertxBus::OnFail(std::error_code error) {
  // The ping threads and the sweep start only in OnOpen, so a failed attempt has just the
  // transport's work guard to release.
  state_.store(BusConnectionState::kClosed);
  transport_->ReleaseWork();
  if (onFail_) onFail_(error, Json::Value());
}

void VertxBus::OnPongTimeout() {
  if (state_.load() == BusConnectionState::kOpen) Close(1001, "pong timeout");
}

void VertxBus::StartPingThread(PingThread* ping, const char* name, bool websocketPing) {
  // PingLoop takes this same lock first, so the new thread waits until its pointer is stored and
  // its name is set.
  std::lock_guard<std::mutex> lock(ping->mutex);
  if (ping->running) return;
  ping->running = true;
  ping->thread = std::make_unique<std::thread>(&VertxBus::PingLoop, this, ping, websocketPing);
  SetThreadName(ping->thread->native_handle(), name);
}

void VertxBus::StopPingThread(PingThread* ping) {
  {
    // Clearing the flag under the lock means PingLoop cannot miss the wake between its check and
    // its wait. The join comes after the lock is released, since the loop needs it to return from
    // waiting.
    std::lock_guard<std::mutex> lock(ping->mutex);
    if (ping->running) {
      ping->running = false;
      ping->wake.notify_all();
    }
  }
  if (ping->thread && ping->thread->joinable()) ping->thread->join();
  ping->thread.reset();
}

void VertxBus::PingLoop(PingThread* ping, bool websocketPing) {
  std::unique_lock<std::mutex> lock(ping->mutex);
  while (ping->running) {
    const uint32_t interval =
        websocketPing ? options_.websocketPingIntervalMs : options_.pingIntervalMs;
    if (interval == 0) {
      // This kind of ping is off: never write without pause.
      ping->wake.wait(lock, [ping] { return !ping->running; });
      break;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval);
    // Returns true only when asked to stop; a false wake goes back to waiting for the same
    // deadline. With an interval of 5000 the first ping goes out about five seconds after the
    // start, not at once.
    if (ping->wake.wait_until(lock, deadline, [ping] { return !ping->running; })) break;
    if (websocketPing) {
      SendWebsocketPing();
    } else {
      SendPing();
    }
  }
}

bool VertxBus::SendPing() {
  if (state_.load() != BusConnectionState::kOpen) return false;
  return transport_->SendText(R"({"type": "ping"})");
}

bool VertxBus::SendWebsocketPing() {
  if (state_.load() != BusConnectionState::kOpen) return false;
  return transport_->SendPing();
}

std::string VertxBus::NewReplyAddress() {
  return CreateUuidString();
}

void VertxBus::SetDefaultHeaders(const Json::Value& headers) {
  std::lock_guard<std::mutex> lock(headersMutex_);
  defaultHeaders_ = headers;
}

// The caller's own headers win over the defaults: defaults {a:1, b:2} with headers {b:3} give
// {a:1, b:3}. If only one side is an object it is returned as it is, and if neither is, the result
// is null.
Json::Value VertxBus::MergeHeaders(const Json::Value& headers) const {
  std::lock_guard<std::mutex> lock(headersMutex_);
  if (!defaultHeaders_.isObject()) return headers.isObject() ? headers : Json::Value();
  if (!headers.isObject()) return defaultHeaders_;
  Json::Value merged = headers;
  for (const std::string& name : defaultHeaders_.getMemberNames()) {
    if (!merged.isMember(name)) merged[name] = defaultHeaders_[name];
  }
  return merged;
}
