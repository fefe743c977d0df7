#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "common/foundation/log-file-sink.h"

// The media library's logging as a source of the viewer's log file: each registered file sink
// gets an rtc::LogSink of its own at the sink's threshold.
class ViewerLogSource : public LogMessageSource {
 public:
  ViewerLogSource();
  ~ViewerLogSource() override;

  void AddSink(LogFileSink* sink, int minimumSeverity) override;
  void RemoveSink(LogFileSink* sink) override;

  // The media library's severity for one of ours (LogSeverity): "none" stays none.
  static int LibrarySeverity(int severity);

 private:
  class Adapter;
  std::mutex mutex_;
  std::map<LogFileSink*, std::unique_ptr<Adapter>> adapters_;
};
