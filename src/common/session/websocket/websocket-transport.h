#pragma once

// Our narrow view of the websocket library: one client connection at a time, plain or TLS, with
// the library's handlers turned into callbacks. Included from C++17 and C++20 code alike; the
// library's own headers stay inside websocket-transport.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

struct WebsocketSettings {
  bool tls = false;
  int32_t pongTimeoutMs = 5000;
  std::string cookie;  // "Cookie" request header; empty: none
  std::string proxy;   // "http://host:port"; empty: direct
  std::string proxyUser;
  std::string proxyPassword;
};

// Every callback runs on the thread that calls WebsocketTransport::Run.
struct WebsocketHandlers {
  std::function<void()> open;
  std::function<void(std::error_code)> close;  // an open connection ended
  std::function<void(std::error_code)> fail;   // the connection never opened
  std::function<void(const std::string&)> message;
  std::function<void()> pongTimeout;
  // One finished line of the library's access log (channels connect, disconnect, application).
  std::function<void(const std::string&)> accessLog;
};

enum class WebsocketStart {
  kStarted,
  kNoConnection,    // the library made no connection (an unusable URL)
  kProxyAuthError,  // proxy authentication could not be set; see the error text
  kError,           // another preparation error; see the error text
};

class WebsocketTransport {
 public:
  explicit WebsocketTransport(WebsocketHandlers handlers);
  ~WebsocketTransport();
  WebsocketTransport(const WebsocketTransport&) = delete;
  WebsocketTransport& operator=(const WebsocketTransport&) = delete;

  // Readies the endpoint for `settings.tls`, starts connecting to `url` and keeps the event loop
  // alive (perpetual mode) until ReleaseWork or StopLoop.
  WebsocketStart Connect(const std::string& url, const WebsocketSettings& settings,
                         std::string* errorText);
  // Runs the event loop of the endpoint chosen by the last Connect until it ends.
  void Run();
  // Starts the closing handshake of the current connection; false when the library refuses.
  bool Close(uint16_t code, const std::string& reason);
  void ReleaseWork();
  void StopLoop();
  bool SendText(const std::string& text);
  bool SendPing();  // a ping control frame with an empty payload
  // Writes `text` to the access log's application channel.
  void AccessLog(const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
