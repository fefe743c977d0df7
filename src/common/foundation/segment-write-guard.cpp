/*
 * Maps SIGBUS faults back to the guard whose memory they hit, through a fixed table of address
 * ranges shared with a process-wide signal handler. The first guard over a non-empty range
 * installs the handler; a guard then claims a slot, publishes its range there and withdraws it on
 * destruction. A fault inside a published range gets its page replaced and sets the slot's flag,
 * which Faulted reads; other faults go on to Forward. The handler can interrupt a thread anywhere,
 * so the table is shared through atomics rather than a lock.
 */
#include "common/foundation/segment-write-guard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace {

struct GuardedRange {
  std::atomic<bool> claimed{false};
  std::atomic<std::uintptr_t> begin{0};  // 0: not guarding (yet)
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> faulted{false};
};

constexpr int kSlots = 16;
GuardedRange g_ranges[kSlots];
struct sigaction g_previous {};
std::once_flag g_installed;
std::atomic<bool> g_handlerReady{false};

void Forward(int signal, siginfo_t* info, void* context) {
  // SA_SIGINFO tells which of the two handler forms was stored; calling the other would pass the
  // wrong arguments.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) {
      g_previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
    return;
  }
  // The default action: returning re-runs the faulting access, which now kills the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
}

void OnBusFault(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardedRange& range : g_ranges) {
    const std::uintptr_t begin = range.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= range.end.load(std::memory_order_acquire)) {
      continue;
    }
    const std::uintptr_t pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounds down to the page start, as MAP_FIXED needs: with 4096-byte pages, address 0x7008
    // gives 0x7000.
    void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    // A plain system call, safe here: the page is backed by private memory from now on.
    if (mmap(page, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) == MAP_FAILED) {
      break;
    }
    range.faulted.store(true, std::memory_order_release);
    return;
  }
  Forward(signal, info, context);
}

void Install() {
  struct sigaction action {};
  action.sa_sigaction = OnBusFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // Runs once per process: if sigaction fails, the flag stays false and later guards stay
  // inactive.
  if (sigaction(SIGBUS, &action, &g_previous) == 0) {
    g_handlerReady.store(true, std::memory_order_release);
  }
}

}  // namespace

SegmentWriteGuard::SegmentWriteGuard(void* memory, std::size_t size) {
  if (!memory || size == 0) return;
  std::call_once(g_installed, Install);
  if (!g_handlerReady.load(std::memory_order_acquire)) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(memory);
  for (int i = 0; i < kSlots; ++i) {
    // A true result means another guard owns the slot; false means this call has just taken it.
    if (g_ranges[i].claimed.exchange(true, std::memory_order_acq_rel)) continue;
    // The begin goes last, so the handler never sees half a range.
    g_ranges[i].end.store(begin + size, std::memory_order_release);
    g_ranges[i].faulted.store(false, std::memory_order_release);
    g_ranges[i].begin.store(begin, std::memory_order_release);
    slot_ = i;
    return;
  }
}

SegmentWriteGuard::~SegmentWriteGuard() {
  if (slot_ < 0) return;
  // The begin is cleared before the slot is given up; the other way round, this store could wipe
  // the range of the slot's next owner.
  g_ranges[slot_].begin.store(0, std::memory_order_release);
  g_ranges[slot_].claimed.store(false, std::memory_order_release);
}

bool SegmentWriteGuard::Faulted() const {
  return slot_ >= 0 && g_ranges[slot_].faulted.load(std::memory_order_acquire);
}
