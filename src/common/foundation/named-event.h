#pragma once

#include <cstdint>
#include <string>

#include "common/foundation/sync-objects.h"

// A named auto-reset event that another process can open: Set releases one wait (in any
// process) or, with nobody waiting, the next wait to begin. "Global\NAME" at system level becomes
// event/Global-NAME. The event lives while a process holds it, as on Windows: the last one to
// close it removes the file, and a file left by processes that died is made afresh. Waiting
// holds no lock, so a peer that dies at any point cannot stop the others.
class NamedEvent {
 public:
  NamedEvent() = default;
  ~NamedEvent();  // closes what is still held
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Creates the event, not signalled, or opens the existing event of that name.
  bool Create(const std::string& name, bool systemLevel);
  bool Set();  // false when not created
  // True when signalled within `milliseconds` (kInfinite: without limit); the wait consumes the
  // signal. False on time-out or when not created.
  bool Wait(uint32_t milliseconds);
  bool Close();  // false when not created

  bool IsCreated() const { return created_; }

 private:
  struct State;  // the mapped contents of the event's file

  bool created_ = false;
  int fd_ = -1;
  State* state_ = nullptr;
  std::string path_;
};
