#pragma once

// A private X server per test: replayed input must reach only the test's own windows, and
// keymap or pointer-mapping changes must not meet the tests running beside it.

#include <chrono>
#include <string>
#include <vector>

#include <QRect>

#include "support/child-process.h"

namespace inputtest {

class PrivateDisplay {
 public:
  ~PrivateDisplay();
  // The root is the bounding box of the monitors; `primary` names the primary one. DISPLAY
  // points at the server while the object lives.
  bool Start(const std::vector<QRect>& monitors, size_t primary, bool windowManager);
  const std::string& Name() const { return name_; }
  // A shell command against this display; its standard output.
  std::string Run(const std::string& command) const;
  testsupport::SpawnOptions ChildOptions() const;

 private:
  testsupport::ChildProcess xvfb_;
  testsupport::ChildProcess wm_;
  std::string name_;
  std::string previous_;
  bool hadPrevious_ = false;
};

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

}  // namespace inputtest
