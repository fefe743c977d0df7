/*
 * Passes a logging library's messages on to a LoggingUtils writer. SetSeverity is what registers
 * the sink with the source, so no message arrives before it is called; the folder and prefix are
 * best set earlier. registered_ records whether the source knows the sink, so that it is removed
 * once and only if it was added.
 */
#include "common/foundation/log-file-sink.h"

#include <algorithm>
#include <limits>

#include "common/foundation/log-message.h"

int LogFileSeverityFromWord(const std::string& word) {
  static const char* const kWords[] = {"sensitive", "verbose", "info", "warning", "error", "none"};
  // The index is the severity, so the words must stay in the order of the LogSeverity values. The
  // match is exact: "Info" gives kLogNone.
  for (int i = 0; i <= kLogNone; ++i) {
    if (word == kWords[i]) return i;
  }
  return kLogNone;
}

LogFileSink::LogFileSink(LogMessageSource* source, LoggingUtils::Clock clock)
    : source_(source), writer_(std::move(clock)) {}

LogFileSink::~LogFileSink() {
  if (source_ != nullptr && registered_.exchange(false)) source_->RemoveSink(this);
}

void LogFileSink::SetPath(const std::string& folder) {
  writer_.SetFolder(folder);
}

void LogFileSink::SetPrefix(const std::string& prefix) {
  writer_.SetPrefix(prefix);
}

void LogFileSink::SetMaximumDays(int32_t days) {
  maximumDays_.store(days, std::memory_order_release);
  writer_.SetMaximumDays(days);
}

void LogFileSink::SetSeverity(const std::string& word) {
  const int severity = LogFileSeverityFromWord(word);
  severity_.store(severity, std::memory_order_release);
  if (source_ == nullptr) return;
  // A second call moves the registration instead of adding the sink twice.
  if (registered_.exchange(false)) source_->RemoveSink(this);
  source_->AddSink(this, severity);
  registered_.store(true);
}

bool LogFileSink::Open() {
  writer_.OpenNewFile();
  const int64_t hours = static_cast<int64_t>(maximumDays_.load(std::memory_order_acquire)) * 24;
  // The product is made in 64 bits and then limited: 100000000 days are 2400000000 hours, passed
  // on as 2147483647.
  const int64_t clamped = std::clamp<int64_t>(hours, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max());
  return writer_.RemoveOldLogFiles(static_cast<int32_t>(clamped));
}

void LogFileSink::OnLogMessage(const std::string& message) {
  writer_.Write(writer_.Timestamp() + " | " + message);
}
