#pragma once

#include <sstream>
#include <string>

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

// Where ended statements go. velnor-gui and the test programs install the log forwarder's
// `ForwardLogStatement` (log-forwarder.h) at start; a process that keeps its own log
// (velnor-updater, the stand-ins) installs its own. Until one is installed statements are
// dropped. Returns the sink it replaces.
using LogSink = void (*)(int severity, const std::string& text);
LogSink SetLogSink(LogSink sink);

// "sensitive" 0 ... "none" 5, exact and case-sensitive; any other word gives info (2).
int SeverityFromWord(const std::string& word);
