#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/foundation/logging-utils.h"

class LogFileSink;

// A logging library that hands its messages to registered sinks (the viewer adapts WebRTC's
// logging to it), so that the foundation itself does not link the media library.
class LogMessageSource {
 public:
  virtual ~LogMessageSource() = default;
  // From now on, messages of `minimumSeverity` (a LogSeverity) or above reach
  // `sink->OnLogMessage`, from whatever thread the library logs on.
  virtual void AddSink(LogFileSink* sink, int minimumSeverity) = 0;
  // Returns only when no message can reach the sink any more.
  virtual void RemoveSink(LogFileSink* sink) = 0;
};

// Writes a library's log messages, stamped with the local time, into dated log files.
class LogFileSink {
 public:
  // `source` must outlive the sink; `clock` is the writer's (see LoggingUtils).
  explicit LogFileSink(LogMessageSource* source, LoggingUtils::Clock clock = {});
  // Leaves the source first, so that no message reaches a destroyed sink; then the writer
  // writes what is queued.
  virtual ~LogFileSink();
  LogFileSink(const LogFileSink&) = delete;
  LogFileSink& operator=(const LogFileSink&) = delete;

  void SetPath(const std::string& folder);
  void SetPrefix(const std::string& prefix);
  void SetMaximumDays(int32_t days);
  // "sensitive" 0, "verbose" 1, "info" 2, "warning" 3, "error" 4, "none" 5, anything else 5;
  // registers the sink with the source at that minimum severity.
  void SetSeverity(const std::string& word);
  int Severity() const { return severity_.load(std::memory_order_acquire); }

  // Opens a new file, then removes files older than the maximum days; the cleanup's result.
  bool Open();

  // The source's callback: queues "<local time> | <message>".
  virtual void OnLogMessage(const std::string& message);

  void AddListener(LogFileListener* listener) { writer_.AddListener(listener); }
  void RemoveListener(LogFileListener* listener) { writer_.RemoveListener(listener); }

  LoggingUtils& Writer() { return writer_; }

 private:
  LogMessageSource* source_;
  LoggingUtils writer_;
  std::atomic<int32_t> maximumDays_{-1};
  std::atomic<int> severity_{5};
  std::atomic<bool> registered_{false};
};

// The file sink's words: as the forwarder's, but an unknown word turns logging off (5).
int LogFileSeverityFromWord(const std::string& word);
