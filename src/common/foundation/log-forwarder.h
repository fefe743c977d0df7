#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "common/foundation/log-message.h"

class IPCClient;

// The process-wide forwarder of log records to velnor-core's log pipe (kLogPipe).
class LogForwarder {
 public:
  static LogForwarder* Instance();
  virtual ~LogForwarder();

  // From a configuration word: "sensitive" 0 ... "none" 5; anything else is info (2).
  void SetSeverity(const std::string& word);
  int Threshold() const { return threshold_.load(std::memory_order_acquire); }

  bool Send(const Json::Value& record);
  void Close();

 private:
  LogForwarder();

  std::unique_ptr<IPCClient> client_;
  std::atomic<int> threshold_{kLogVerbose};
  std::mutex writeLock_;
};

// Hands one ended statement to the forwarder: {"type":"log","msg","severity"} when the severity
// reaches the threshold. Statements made while the forwarder itself is being created are dropped.
void ForwardLogStatement(int severity, const std::string& text);
