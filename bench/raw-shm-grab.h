#pragma once

#include <chrono>
#include <cstdint>

// The machine's limit for full-screen grabs: a bare xcb MIT-SHM GetImage loop of the root into
// a memfd segment passed to the server, nothing else. Runs on $DISPLAY.
class RawShmGrabLoop {
 public:
  RawShmGrabLoop();
  ~RawShmGrabLoop();
  bool Ok() const { return ok_; }
  // One frame; false when the server refused.
  bool Grab();

 private:
  struct State;
  State* state_ = nullptr;
  bool ok_ = false;
};
