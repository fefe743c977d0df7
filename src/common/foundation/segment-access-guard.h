#pragma once

#include <cstddef>

// Keeps the process alive while it reads or writes a shared-memory segment that another process
// may shorten (ftruncate) at any moment: a SIGBUS on a page of the guarded range is answered by
// putting private zero pages in the place of the rest of the range, so the access goes on in
// memory nobody sees (reads find zeros), and the guard reports the fault. The mapping is useless
// afterwards: unmap it and map it again. The range must lie within one mapping, and that mapping
// must stay in place while the guard lives. Faults outside every guarded range reach the handler
// that was installed before. No system call but the first guard's sigaction.
class SegmentAccessGuard {
 public:
  SegmentAccessGuard(const void* memory, std::size_t size);
  ~SegmentAccessGuard();
  SegmentAccessGuard(const SegmentAccessGuard&) = delete;
  SegmentAccessGuard& operator=(const SegmentAccessGuard&) = delete;

  // False when no slot was free or the handler could not be installed: the range is unguarded.
  bool Active() const { return slot_ >= 0; }
  // A page of the range faulted since the guard was made.
  bool Faulted() const;
  // The access is over and whole: the guard was active and nothing faulted.
  bool Held() const { return Active() && !Faulted(); }

 private:
  int slot_ = -1;
};
