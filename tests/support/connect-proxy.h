#pragma once

// An HTTP CONNECT proxy on 127.0.0.1 for the proxy tests: it records each request it is
// sent, optionally asks for one exact Proxy-Authorization value (407 otherwise), then tunnels
// bytes both ways to the host and port the request names. One thread per client.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ConnectProxy {
 public:
  enum class Mode {
    kTunnel,  // answer and relay
    kSilent,  // read the request and never answer
  };
  struct Request {
    std::string line;  // the request line without its CRLF
    std::vector<std::pair<std::string, std::string>> headers;
    int status = 0;  // what we answered; 0 for none
    // Values of the header `name` (compared case-blind), in order.
    std::vector<std::string> Header(const std::string& name) const;
  };

  // `requiredAuthorization`: the Proxy-Authorization value to admit; empty: no check.
  explicit ConnectProxy(std::string requiredAuthorization = "", Mode mode = Mode::kTunnel);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  uint16_t Port() const { return port_; }
  std::vector<Request> Requests() const;

 private:
  void AcceptLoop();
  void Serve(int client);
  void Record(const Request& request);
  void Relay(int client, int target, std::string pending);

  const std::string requiredAuthorization_;
  const Mode mode_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written once on stop; readable from then on
  uint16_t port_ = 0;
  std::thread acceptThread_;
  std::mutex mutex_;  // guards clientThreads_
  std::vector<std::thread> clientThreads_;
  mutable std::mutex requestMutex_;
  std::vector<Request> requests_;
};
