#pragma once

#include <cstddef>

// Keeps the process alive while it writes into a shared-memory segment that another process
// may shorten (ftruncate) at any moment: a SIGBUS on a page of the guarded range is answered by
// putting private zero pages in its place, so the write goes on into memory nobody sees, and
// the guard reports the fault. The mapping is useless afterwards: unmap it and map it again.
// Faults outside every guarded range reach the handler that was installed before.
class SegmentWriteGuard {
 public:
  SegmentWriteGuard(void* memory, std::size_t size);
  ~SegmentWriteGuard();
  SegmentWriteGuard(const SegmentWriteGuard&) = delete;
  SegmentWriteGuard& operator=(const SegmentWriteGuard&) = delete;

  // False when no slot was free or the handler could not be installed: the range is unguarded.
  bool Active() const { return slot_ >= 0; }
  // A page of the range faulted since the guard was made.
  bool Faulted() const;

 private:
  int slot_ = -1;
};
