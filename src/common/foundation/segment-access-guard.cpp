#include "common/foundation/segment-access-guard.h"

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

// Accesses in flight at once, over every thread.
constexpr int kSlots = 64;
GuardedRange g_ranges[kSlots];
struct sigaction g_previous {};
std::once_flag g_installed;
std::atomic<bool> g_handlerReady{false};
std::atomic<std::uintptr_t> g_pageSize{4096};

void Forward(int signal, siginfo_t* info, void* context) {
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
    const std::uintptr_t pageSize = g_pageSize.load(std::memory_order_relaxed);
    const std::uintptr_t page = address & ~(pageSize - 1);
    // The file ends before the faulting page: the rest of the range goes in one call, not one
    // signal per page. A plain system call, safe here; private memory backs it from now on.
    const std::uintptr_t end =
        (range.end.load(std::memory_order_acquire) + pageSize - 1) & ~(pageSize - 1);
    if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
      break;
    }
    range.faulted.store(true, std::memory_order_release);
    return;
  }
  Forward(signal, info, context);
}

void Install() {
  g_pageSize.store(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_sigaction = OnBusFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &g_previous) == 0) {
    g_handlerReady.store(true, std::memory_order_release);
  }
}

}  // namespace

SegmentAccessGuard::SegmentAccessGuard(const void* memory, std::size_t size) {
  if (!memory || size == 0) return;
  std::call_once(g_installed, Install);
  if (!g_handlerReady.load(std::memory_order_acquire)) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(memory);
  for (int i = 0; i < kSlots; ++i) {
    if (g_ranges[i].claimed.exchange(true, std::memory_order_acq_rel)) continue;
    // The begin goes last, so the handler never sees half a range.
    g_ranges[i].end.store(begin + size, std::memory_order_release);
    g_ranges[i].faulted.store(false, std::memory_order_release);
    g_ranges[i].begin.store(begin, std::memory_order_release);
    slot_ = i;
    return;
  }
}

SegmentAccessGuard::~SegmentAccessGuard() {
  if (slot_ < 0) return;
  g_ranges[slot_].begin.store(0, std::memory_order_release);
  g_ranges[slot_].claimed.store(false, std::memory_order_release);
}

bool SegmentAccessGuard::Faulted() const {
  return slot_ >= 0 && g_ranges[slot_].faulted.load(std::memory_order_acquire);
}
