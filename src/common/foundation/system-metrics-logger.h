#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include <json/value.h>

#include "common/foundation/system-reports.h"
#include "common/foundation/timer-event.h"

// Measures processor load and memory use at a fixed period, logs each measurement and keeps
// the recent ones for a summary over a recent window.
class SystemMetricsLogger {
 public:
  static constexpr std::size_t kMaximumSamples = 1080;

  // Created stopped; the first measurement comes one interval after Start.
  explicit SystemMetricsLogger(int intervalMilliseconds);
  virtual ~SystemMetricsLogger();
  SystemMetricsLogger(const SystemMetricsLogger&) = delete;
  SystemMetricsLogger& operator=(const SystemMetricsLogger&) = delete;

  void Start();
  void Stop();  // the samples stay

  // {"cpu_pct": {"avg", "max"}, "ram_pct": {"max"}} over the samples of the last `seconds`;
  // members whose figures were never readable are left out; null without any readable sample.
  Json::Value Summary(int seconds) const;

 protected:
  // One measurement: the timer's callback.
  void Measure();
  // Logs and keeps one measurement from its readings: a load in percent (-1 when unreadable)
  // and a memory status document (GetMemoryStatusJson).
  void Record(int processorLoad, const Json::Value& memoryStatus);
  void AddSample(int processorLoad, int memoryUse);

 private:
  TimerEvent timer_;
  int interval_;
  mutable std::mutex mutex_;
  std::deque<std::pair<int, int>> samples_;  // (processor %, memory %), oldest first
  CpuTimes cpuTimes_;                        // touched by the measurement only
};
