/*
 * Samples processor load and memory use on a timer, logs each reading and answers questions about
 * recent samples. The timer's callback enters at Measure, which passes its readings to Record, and
 * that ends in AddSample. The sample queue is shared between this path and Summary, so both take
 * mutex_ around it.
 */
#include "common/foundation/system-metrics-logger.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/foundation/log-message.h"

SystemMetricsLogger::SystemMetricsLogger(int intervalMilliseconds)
    : timer_("SystemMetricsLoggerTimerEvent"), interval_(intervalMilliseconds) {
  timer_.SetInterval(intervalMilliseconds);
  timer_.SetCallback([this] { Measure(); });
}

SystemMetricsLogger::~SystemMetricsLogger() {
  // No measurement may run on a half-destroyed object.
  timer_.Stop();
}

void SystemMetricsLogger::Start() {
  timer_.Start();
}

void SystemMetricsLogger::Stop() {
  timer_.Stop();
}

void SystemMetricsLogger::Measure() {
  Record(GetCpuUsagePercent(cpuTimes_), GetMemoryStatusJson());
}

void SystemMetricsLogger::Record(int processorLoad, const Json::Value& memoryStatus) {
  const std::string processorText = "CPU: " + std::to_string(processorLoad) + "%";
  int memoryUse = -1;
  std::string memoryText = "RAM: n.a.";
  // A failed reading carries no figures, so the status is tested first; otherwise -1 and "n.a."
  // stand.
  if (memoryStatus.isObject() && memoryStatus.get("status", "error").asString() == "ok") {
    const double total = memoryStatus.get("mem_total_kb", 0).asDouble();
    const double used = memoryStatus.get("mem_used_kb", 0).asDouble();
    if (total != 0) {
      // Truncates: 3000 of 8000 KB gives 37.
      memoryUse = static_cast<int>(used / total * 100);
      memoryText = "RAM: " + std::to_string(memoryUse) + "%";
    }
  }
  VLOG(kLogInfo) << "[System Metrics Logger]: " << processorText << ", " << memoryText;
  AddSample(processorLoad, memoryUse);
}

void SystemMetricsLogger::AddSample(int processorLoad, int memoryUse) {
  std::lock_guard<std::mutex> lock(mutex_);
  samples_.emplace_back(processorLoad, memoryUse);
  while (samples_.size() > kMaximumSamples) samples_.pop_front();
}

Json::Value SystemMetricsLogger::Summary(int seconds) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // 64-bit, so that no number of seconds overflows.
  const int64_t interval = std::max(interval_, 1);
  // Samples carry no time stamps, so the window becomes a number of periods: 60 seconds at 5000 ms
  // asks for 12. At least one is asked for, so a zero or negative window still covers the newest
  // sample.
  const int64_t wanted = std::max<int64_t>(int64_t{seconds} * 1000 / interval, 1);
  const std::size_t count =
      static_cast<std::size_t>(std::min<int64_t>(wanted, static_cast<int64_t>(samples_.size())));

  int64_t processorSum = 0;
  int processorCount = 0;
  int processorMax = 0;
  int memoryMax = -1;
  for (auto it = samples_.end() - static_cast<std::ptrdiff_t>(count); it != samples_.end(); ++it) {
    // A load of -1 marks an unreadable measurement and must not pull the average down.
    if (it->first >= 0) {
      processorSum += it->first;
      ++processorCount;
      processorMax = std::max(processorMax, it->first);
    }
    memoryMax = std::max(memoryMax, it->second);
  }

  Json::Value summary;
  if (processorCount > 0) {
    // Half the count is added to round to nearest: loads 10 and 11 give (21 + 1) / 2 = 11.
    summary["cpu_pct"]["avg"] =
        static_cast<int>((processorSum + processorCount / 2) / processorCount);
    summary["cpu_pct"]["max"] = processorMax;
  }
  if (memoryMax >= 0) summary["ram_pct"]["max"] = memoryMax;
  return summary;
}
