#pragma once

// A websocket server on 127.0.0.1 for the event-bus tests, plain or TLS. Its handlers run on
// the server's own thread; the other operations may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class WebsocketTestServer {
 public:
  struct Handlers {
    std::function<void(int id)> open;
    std::function<void(int id, const std::string& payload)> message;
    // The connection ended; the close code and reason the client sent (0 and "" without).
    std::function<void(int id, uint16_t code, const std::string& reason)> close;
  };

  // Plain without files; TLS with a PEM certificate chain and its private key.
  WebsocketTestServer(Handlers handlers, const std::string& certificateFile = "",
                      const std::string& keyFile = "");
  ~WebsocketTestServer();
  WebsocketTestServer(const WebsocketTestServer&) = delete;
  WebsocketTestServer& operator=(const WebsocketTestServer&) = delete;

  uint16_t Port() const;
  bool Send(int id, const std::string& text);
  bool SendBinary(int id, const std::string& bytes);
  bool Close(int id, uint16_t code, const std::string& reason);
  // Writes the start of a text frame that announces more bytes than follow, then drops the TCP
  // connection: the server dies in the middle of a frame.
  bool SendHalfFrameAndDrop(int id);
  // Off: websocket pings are counted but get no pong.
  void SetAnswerPings(bool answer);
  int PingsReceived() const;
  std::string RequestHeader(int id, const std::string& name) const;
  std::string Resource(int id) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
