#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "common/foundation/log-message.h"

class IPCClient;
class LocalLogFile;

// The process-wide forwarder of log records to velnor-core's log pipe (kLogPipe).
class LogForwarder {
 public:
  static LogForwarder* Instance();
  virtual ~LogForwarder();

  // From a configuration word: "sensitive" 0 ... "none" 5; anything else is info (2).
  void SetSeverity(const std::string& word);
  int Threshold() const { return threshold_.load(std::memory_order_acquire); }

  // Records that cannot reach the log pipe (it was not there when the forwarder connected, or
  // it broke later) go to a log file of this process in `folder` instead of being dropped
  // (local-log-file.h). The file is opened at once when the pipe is not there.
  void KeepLocalLogFile(const std::string& folder, const std::string& prefix);
  // The local log file's path once it was opened; empty before.
  std::string LocalLogPath() const;
  // Empty while the local log file holds every record given to it; else what went wrong, to tell
  // the user instead of pointing at the file: "the log <path> could not be written: <why>" or
  // "no log could be made in <folder>: <why>".
  std::string LocalLogProblem() const;

  // True when the record was written, on the pipe or into the local log file.
  bool Send(const Json::Value& record);
  // From then on records are dropped, the local log file's too.
  void Close();

 private:
  LogForwarder();

  bool OpenLocalFileLocked();

  std::unique_ptr<IPCClient> client_;
  std::atomic<int> threshold_{kLogVerbose};
  mutable std::mutex writeLock_;
  // Under writeLock_.
  bool closed_ = false;
  std::string localFolder_;
  std::string localPrefix_;
  bool localOpenTried_ = false;
  int localOpenError_ = 0;
  std::unique_ptr<LocalLogFile> localFile_;
};

// Hands one ended statement to the forwarder: {"type":"log","msg","severity"} when the severity
// reaches the threshold. Statements made while the forwarder itself is being created are dropped.
void ForwardLogStatement(int severity, const std::string& text);
