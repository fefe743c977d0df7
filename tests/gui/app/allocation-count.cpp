#include "allocation-count.h"

#include <cstdlib>
#include <new>

namespace {

// The counter of the thread's innermost AllocationCount, or null. A plain pointer: no dynamic
// initialisation, so it is safe to read inside operator new.
thread_local long* counter = nullptr;

void* Allocate(std::size_t size) {
  if (counter) ++*counter;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

}  // namespace

AllocationCount::AllocationCount() : previous_(counter) { counter = &allocations_; }
AllocationCount::~AllocationCount() { counter = previous_; }

// The replaceable forms that the others (nothrow, aligned) do not already reach through these.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
