#pragma once

// The process log in memory, for tests that check the lines written.

#include <chrono>
#include <string>
#include <vector>

#include "common/foundation/log-message.h"  // the severities

namespace testsupport {

// Collects every log statement of the process, with its severity, in arrival order, from the
// moment it is made until it is destroyed. The log has one sink: one capture at a time.
class LogCapture {
 public:
  static constexpr int kAnySeverity = -1;

  struct Line {
    int severity;
    std::string text;
  };

  LogCapture();  // starts empty
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const;
  std::vector<std::string> Texts() const;
  // The texts at exactly `severity`, in order.
  std::vector<std::string> At(int severity) const;
  // The texts at `severity` or above, in order.
  std::vector<std::string> AtLeast(int severity) const;
  // Lines equal to `text`, at `severity` unless any.
  int Count(const std::string& text, int severity = kAnySeverity) const;
  bool Has(const std::string& text, int severity = kAnySeverity) const;
  // The texts that start with `prefix`, in order.
  std::vector<std::string> WithPrefix(const std::string& prefix) const;
  int CountPrefix(const std::string& prefix) const;
  bool HasPrefix(const std::string& prefix) const;
  int CountContaining(const std::string& part) const;
  bool HasContaining(const std::string& part) const;
  // Polls until a line holds `part` or `deadline` has passed. Runs no event loop: for lines
  // written by other threads.
  bool WaitForContaining(const std::string& part,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  // The lines so far, which are then forgotten.
  std::vector<Line> Take();
  void Clear();
};

}  // namespace testsupport
