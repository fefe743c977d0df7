#include "common/foundation/named-event.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "common/foundation/log-message.h"
#include "common/foundation/runtime-object-file.h"
#include "common/foundation/runtime-places.h"

// Two words changed with atomic operations only: a process-shared mutex or condition variable
// would be left locked, or would block every later Set, by a peer killed while it held or
// waited on it.
struct NamedEvent::State {
  static constexpr uint32_t kMagic = 0x31564556;  // "VEV1"
  uint32_t magic;
  uint32_t signalled;  // 1 while set and not yet consumed by a wait
  uint32_t wakeCount;  // raised by every Set; waiters sleep on it (shared futex)
  uint32_t reserved;
};

namespace {

std::atomic_ref<uint32_t> Word(uint32_t& word) {
  return std::atomic_ref<uint32_t>(word);
}

long Futex(uint32_t* word, int op, uint32_t value, const timespec* timeout) {
  // Not FUTEX_PRIVATE_FLAG: waiters and setters live in different processes.
  return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

}  // namespace

NamedEvent::~NamedEvent() {
  Close();
}

bool NamedEvent::Create(const std::string& name, bool systemLevel) {
  if (created_) Close();
  path_ = NamedEventPath(systemLevel ? "Global\\" + name : name);
  if (path_.empty()) return false;  // logged by NamedEventPath

  ObjectFileRules rules;
  rules.createFresh = [](int fd) {
    const State fresh{State::kMagic, 0, 0, 0};  // not signalled
    return pwrite(fd, &fresh, sizeof fresh, 0) == static_cast<ssize_t>(sizeof fresh);
  };
  rules.replaceUnheld = [](int) { return true; };  // its processes are gone: so is the event
  bool created = false;
  const int fd = HoldObjectFile(path_, rules, created);
  if (fd < 0) {
    const int error = errno;
    VLOG(kLogError) << "NamedEvent: create " << name << " failed, error " << error;
    return false;
  }
  struct stat st {};
  void* view = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(State))) {
    view = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (view == MAP_FAILED || static_cast<State*>(view)->magic != State::kMagic) {
    VLOG(kLogError) << "NamedEvent: create " << name << " refused, " << path_ << " is not an event";
    if (view != MAP_FAILED) munmap(view, sizeof(State));
    close(fd);  // held by someone else: not ours to remove
    return false;
  }
  fd_ = fd;
  state_ = static_cast<State*>(view);
  created_ = true;
  return true;
}

bool NamedEvent::Set() {
  if (!created_) return false;
  Word(state_->signalled).store(1);
  Word(state_->wakeCount).fetch_add(1);
  // Every waiter wakes and races to consume the one signal; the others sleep again.
  Futex(&state_->wakeCount, FUTEX_WAKE, INT_MAX, nullptr);
  return true;
}

bool NamedEvent::Wait(uint32_t milliseconds) {
  if (!created_) return false;
  using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as FUTEX_WAIT's relative time-out
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Read before testing the flag: a Set in between changes the count and the futex returns.
    const uint32_t seen = Word(state_->wakeCount).load();
    if (Word(state_->signalled).exchange(0) == 1) return true;
    timespec relative{};
    const timespec* timeout = nullptr;
    if (milliseconds != kInfinite) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      relative.tv_sec = static_cast<time_t>(ns / 1000000000);
      relative.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &relative;
    }
    Futex(&state_->wakeCount, FUTEX_WAIT, seen, timeout);  // woken, changed, interrupted or late
  }
}

bool NamedEvent::Close() {
  if (!created_) return false;
  created_ = false;
  munmap(state_, sizeof(State));
  state_ = nullptr;
  LetGoObjectFile(path_, fd_);
  fd_ = -1;
  return true;
}
