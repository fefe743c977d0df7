#pragma once

// An ordered log capture, for failure texts and the order of the lines around them.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/foundation/log-message.h"

namespace corelinktest {

// Every log line of the process, in order, while an instance lives.
class OrderedLogCapture {
 public:
  OrderedLogCapture() {
    Clear();
    SetLogSink(&Sink);
  }
  ~OrderedLogCapture() { SetLogSink(nullptr); }
  OrderedLogCapture(const OrderedLogCapture&) = delete;
  OrderedLogCapture& operator=(const OrderedLogCapture&) = delete;

  using Line = std::pair<int, std::string>;  // severity, text

  static void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    Store().clear();
  }
  static std::vector<Line> Lines() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Store();
  }
  // Lines at `severity` (any when negative), in order.
  static std::vector<std::string> Texts(int severity = -1) {
    std::vector<std::string> texts;
    for (const auto& [level, text] : Lines()) {
      if (severity < 0 || level == severity) texts.push_back(text);
    }
    return texts;
  }
  static int Count(const std::string& text, int severity = -1) {
    int count = 0;
    for (const auto& [level, line] : Lines()) {
      if (line == text && (severity < 0 || level == severity)) ++count;
    }
    return count;
  }
  static bool HasContaining(const std::string& part) {
    for (const auto& entry : Lines()) {
      if (entry.second.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Line>& Store() {
    static std::vector<Line> lines;
    return lines;
  }
  static void Sink(int severity, const std::string& text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Store().emplace_back(severity, text);
  }
};

}  // namespace corelinktest
