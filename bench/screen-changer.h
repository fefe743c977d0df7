#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <string>

// Load for the damage-driven grabber's bench: things that change the screen of a display.

// Runs this program again as "--change-screen DISPLAY": a process of its own that repaints the
// whole screen, one colour after the other, as fast as the server takes it.
class ScreenChanger {
 public:
  ScreenChanger(const char* self, const std::string& display);
  ~ScreenChanger();
  bool Ok() const { return pid_ > 0; }
  // Stops the process; the repaints per second it made.
  double ChangesPerSecond();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::chrono::steady_clock::time_point started_;
  double rate_ = -1;
};

// The body of "--change-screen": repaints until SIGTERM, then prints its count.
int RunScreenChanger(const char* display);

// A square window of ours that changes colour on each Paint (sent, not waited for).
class SquarePainter {
 public:
  SquarePainter(const std::string& display, int x, int y, int size);
  ~SquarePainter();
  bool Ok() const { return ok_; }
  void Paint();

 private:
  struct State;
  State* state_ = nullptr;
  bool ok_ = false;
};

// `count` mapped top-level windows of another process (the X server's own pid in _NET_WM_PID),
// for the private-application scans.
class WindowStack {
 public:
  WindowStack(const std::string& display, int count, uint32_t pid);
  ~WindowStack();
  bool Ok() const { return ok_; }

 private:
  struct State;
  State* state_ = nullptr;
  bool ok_ = false;
};
