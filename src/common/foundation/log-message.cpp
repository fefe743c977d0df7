/*
 * Gathers the text of one statement in a stream and, when the statement's object dies, passes it
 * to the sink held in a process-wide atomic pointer.
 */
#include "common/foundation/log-message.h"

#include <atomic>

namespace {

std::atomic<LogSink> g_sink{nullptr};

}  // namespace

LogSink SetLogSink(LogSink sink) {
  return g_sink.exchange(sink, std::memory_order_acq_rel);
}

int SeverityFromWord(const std::string& word) {
  static const char* const kWords[] = {"sensitive", "verbose", "info", "warning", "error", "none"};
  // kLogNone is also the last index of kWords, so the scale and the table must grow together.
  for (int i = 0; i <= kLogNone; ++i) {
    if (word == kWords[i]) return i;
  }
  return kLogInfo;
}

LogMessage::LogMessage(int severity) : severity_(severity) {}

std::ostream& LogMessage::Stream() {
  text_ << std::boolalpha;
  return text_;
}

LogMessage::~LogMessage() {
  // Logging never throws into the caller: a record that cannot be built is dropped.
  try {
    if (LogSink sink = g_sink.load(std::memory_order_acquire)) sink(severity_, text_.str());
  } catch (...) {
  }
}
