#pragma once

#include <mutex>
#include <string>
#include <vector>

// Routes the process log into memory while it lives, so tests can check the lines written.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Line {
    int severity;
    std::string text;
  };
  std::vector<Line> Lines() const;
  // How many lines equal `text` exactly.
  int Count(const std::string& text) const;
  // How many lines begin with `prefix`.
  int CountPrefix(const std::string& prefix) const;
};
