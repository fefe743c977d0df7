/*
 * Feeds the media library's log messages to the registered file sinks. AddSink wraps a sink in an
 * adapter and registers that with the library at the translated threshold; messages then pass
 * through the adapter to the sink. The mutex guards the map of adapters, not the delivery of
 * messages.
 */
#include "gui/viewer-app/viewer-log-source.h"

#include "common/foundation/log-message.h"
#include "rtc_base/logging.h"

// Forwards to a sink it doesn't own, so the sink has to stay alive until RemoveSink has returned.
class ViewerLogSource::Adapter : public rtc::LogSink {
 public:
  explicit Adapter(LogFileSink* sink) : sink_(sink) {}
  void OnLogMessage(const std::string& message) override { sink_->OnLogMessage(message); }

 private:
  LogFileSink* sink_;
};

ViewerLogSource::ViewerLogSource() = default;

ViewerLogSource::~ViewerLogSource() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The library holds plain pointers to the adapters, so each one is unregistered before clear()
  // destroys it.
  for (auto& [sink, adapter] : adapters_) rtc::LogMessage::RemoveLogToStream(adapter.get());
  adapters_.clear();
}

int ViewerLogSource::LibrarySeverity(int severity) {
  switch (severity) {
    case kLogSensitive:
    case kLogVerbose:
      return rtc::LS_VERBOSE;
    case kLogInfo:
      return rtc::LS_INFO;
    case kLogWarning:
      return rtc::LS_WARNING;
    case kLogError:
      return rtc::LS_ERROR;
    default:
      return rtc::LS_NONE;
  }
}

void ViewerLogSource::AddSink(LogFileSink* sink, int minimumSeverity) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int severity = LibrarySeverity(minimumSeverity);
  auto& adapter = adapters_[sink];
  // Adding a known sink again changes its threshold: the old adapter is unregistered here, before
  // the assignment below destroys it.
  if (adapter) rtc::LogMessage::RemoveLogToStream(adapter.get());
  adapter = std::make_unique<Adapter>(sink);
  // "none" registers nothing: no message reaches the file.
  if (severity == rtc::LS_NONE) return;
  rtc::LogMessage::AddLogToStream(adapter.get(), static_cast<rtc::LoggingSeverity>(severity));
}

void ViewerLogSource::RemoveSink(LogFileSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = adapters_.find(sink);
  if (found == adapters_.end()) return;
  // Returns once the library holds the adapter no more.
  rtc::LogMessage::RemoveLogToStream(found->second.get());
  adapters_.erase(found);
}
