#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <json/value.h>

class IPCClient;

// One scale for statements, thresholds and log files.
enum LogSeverity : int {
  kLogSensitive = 0,
  kLogVerbose = 1,
  kLogInfo = 2,
  kLogWarning = 3,
  kLogError = 4,
  kLogNone = 5,  // a threshold only
};

// One log statement: text streamed into it is handed on when the statement ends.
//   LogMessage(kLogInfo).Stream() << "TrayApplication: create";
class LogMessage {
 public:
  explicit LogMessage(int severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& Stream();

 private:
  int severity_;
  std::ostringstream text_;
};

#define VLOG(severity) ::LogMessage(severity).Stream()

// A process that keeps its own log (velnor-updater) routes every statement here instead of
// to the log pipe. Installed once at start, before other threads exist.
using LogSink = void (*)(int severity, const std::string& text);
void SetLogSink(LogSink sink);

// The process-wide forwarder of log records to velnor-core's log pipe "Velnor_Log_CP".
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

// "sensitive" 0 ... "none" 5, exact and case-sensitive; any other word gives info (2).
int SeverityFromWord(const std::string& word);
