#pragma once

// Counts the heap allocations (operator new) made on the calling thread while it lives, for
// tests of code that must not allocate. Other threads' allocations are not counted.
class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  long Allocations() const { return allocations_; }

 private:
  long allocations_ = 0;
  long* previous_;
};
