#pragma once

// velnor-server-standin (tools/server-standin) as a test's HTTPS server: a certificate made for
// the test, the script, and the record of the requests.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "support/certificates.h"
#include "support/child-process.h"

namespace testsupport {

// The machine's host name when it resolves to 127.0.0.1, else empty. Qt never sends a request
// for a loopback address through a proxy; this name reaches the stand-ins all the same.
std::string LoopbackHostName();

// One rule of a script: the request's method and target, the answer's HTTP status, its JSON
// body (none when null), and how many requests it answers (-1: every one).
Json::Value Rule(const std::string& method, const std::string& target, int status,
                 const Json::Value& json = Json::Value(), int count = -1);

class ServerStandin {
 public:
  // `name` keeps the files of two stand-ins of one test apart.
  explicit ServerStandin(const std::string& name = "server");
  // Serving with another stand-in's certificate.
  ServerStandin(const std::string& name, const testsupport::Certificate& certificate);
  ~ServerStandin();
  // Starts with `rules` (the script's "rules" array); false when it does not come up.
  bool Start(const Json::Value& rules);
  // Replaces the script and has the stand-in read it again (SIGHUP).
  bool Reload(const Json::Value& rules);
  // "https://127.0.0.1:PORT".
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
  uint16_t Port() const { return port_; }
  const testsupport::Certificate& Certificate() const { return certificate_; }
  // The stand-in's folder, for files the script serves.
  const std::string& Folder() const { return folder_; }
  // The recorded requests, in order of arrival.
  std::vector<Json::Value> Requests() const;
  // Runs the Qt event loop meanwhile.
  bool WaitForRequests(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20));
  void Stop();

 private:
  std::string folder_;
  testsupport::Certificate certificate_;
  testsupport::ChildProcess process_;
  uint16_t port_ = 0;
  int reloads_ = 0;
  bool stopped_ = false;
};

}  // namespace testsupport
