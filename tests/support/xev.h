#pragma once

// xev on a private X server of the test's (input must reach only the test's own windows, and
// keymap or pointer-mapping changes must not meet the tests running beside it): what it saw.

#include <chrono>
#include <string>
#include <vector>

#include "support/child-process.h"
#include "support/private-display.h"

namespace testsupport {

// xev on the private display, its window at (x, y) of the root, its output in a file.
class Xev {
 public:
  ~Xev();
  bool Start(const PrivateDisplay& display, int x, int y, int width, int height);
  std::string Output() const;
  // Waits until the output holds `text` `count` times.
  bool WaitFor(const std::string& text, int count = 1,
               std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  int Count(const std::string& text) const;
  std::string WindowId() const { return window_; }
  pid_t Pid() const { return process_.Pid(); }

 private:
  testsupport::ChildProcess process_;
  std::string path_;
  std::string window_;
};

}  // namespace testsupport
