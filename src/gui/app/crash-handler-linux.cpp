/*
 * Records a fatal signal as a small text file while the process is dying, then lets the default
 * action end the process. Install does the work that may allocate or fail, such as opening the
 * folder and composing the header and the file names, and leaves the results in g_state. Only then
 * does it arm and register the handler, so a signal finds that state filled. On a crash
 * OnFatalSignal calls WriteReport, which adds the crash details through SignalSafeWriter and
 * renames the file into place. Install and Uninstall share a mutex, whereas the handler relies on
 * two atomics.
 */
#include "gui/app/crash-handler-linux.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"

namespace {

// Install, Uninstall and HandlerState::previous take their size from this list. A signal added
// here also needs a case in SignalName, or its report says "UNKNOWN".
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 128;

// Prepared by Install, read by the handler: fixed storage only.
struct HandlerState {
  // Stays open from Install to Uninstall, so the handler reaches its files with openat and
  // renameat and needs no path.
  int folderFd = -1;
  // With a 32-character id the name takes 32 + 6 + 4 = 42 characters plus the terminator, which
  // fits.
  char tempName[64] = {};
  char finalName[64] = {};
  char header[2048] = {};  // the lines that do not depend on the crash
  size_t headerLength = 0;
  struct sigaction previous[sizeof(kSignals) / sizeof(kSignals[0])] = {};
};

HandlerState g_state;
// The release store in Install pairs with the acquire load in OnFatalSignal: a thread that reads
// true also sees the g_state fields written before it.
std::atomic<bool> g_armed{false};
std::atomic<int> g_crashing{0};
std::mutex g_installLock;  // Install and Uninstall, never the handler
// Guarded by g_installLock. A signal handler must not wait for a mutex, so OnFatalSignal tests
// g_armed instead.
bool g_installed = false;

// The stack the handler runs on when the crash is a stack overflow (of the installing thread).
alignas(16) char g_alternateStack[64 * 1024];

// Text assembled in a fixed buffer and written out in pieces.
class SignalSafeWriter {
 public:
  explicit SignalSafeWriter(int fd) : fd_(fd) {}
  ~SignalSafeWriter() { Flush(); }

  void Text(const char* text) { Bytes(text, strlen(text)); }
  // Copies as much as the buffer has room for and flushes when it is full: 1500 bytes into an
  // empty buffer go in as 1024, a flush, then 476.
  void Bytes(const char* data, size_t length) {
    while (length > 0) {
      if (used_ == sizeof buffer_) Flush();
      const size_t n = std::min(length, sizeof buffer_ - used_);
      memcpy(buffer_ + used_, data, n);
      used_ += n;
      data += n;
      length -= n;
    }
  }
  void Decimal(long long value) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negated as an unsigned number, because the smallest long long has no positive counterpart.
    // Digits come out last first: -42 is held as "24-" and written backwards.
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // Runs at least once, so zero gives "0" and not an empty value, which ParseInteger would
    // refuse.
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[n++] = '-';
    while (n > 0) Bytes(&digits[--n], 1);
  }
  void Hex(uintptr_t value) {
    static const char kDigits[] = "0123456789abcdef";
    char digits[2 + 2 * sizeof(uintptr_t)];
    int n = 0;
    do {
      digits[n++] = kDigits[value & 0xF];
      value >>= 4;
    } while (value != 0);
    Text("0x");
    while (n > 0) Bytes(&digits[--n], 1);
  }
  void Flush() {
    size_t done = 0;
    while (done < used_) {
      // A write may take part of the data or be interrupted, so the loop continues from where it
      // stopped. After another failure the rest of the buffer is dropped.
      const ssize_t n = write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    used_ = 0;
  }

 private:
  int fd_;
  char buffer_[1024];
  size_t used_ = 0;
};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "UNKNOWN";
  }
}

// The 0 returned for other processors means "unknown": WriteReport then keeps every frame, the
// handler's own included.
uintptr_t InterruptedPc(const void* context) {
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void WriteReport(int signal, const siginfo_t* info, void* context) {
  // With O_EXCL a temporary file that already exists is a failure, and the process then ends
  // without a new report.
  const int fd = openat(g_state.folderFd, g_state.tempName,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  // Start at the interrupted instruction: the handler's own frames say nothing of the crash.
  int first = 0;
  // If the frames are {handler, trampoline, pc, caller}, first becomes 2 and the last two are
  // written. Without a match first stays 0 and nothing is cut.
  if (const uintptr_t pc = InterruptedPc(context); pc != 0) {
    for (int i = 0; i < count; ++i) {
      if (reinterpret_cast<uintptr_t>(frames[i]) == pc) {
        first = i;
        break;
      }
    }
  }
  {
    // The enclosing block destroys the writer, and so flushes it, before backtrace_symbols_fd
    // writes to the same descriptor. Text still in the buffer would otherwise land after the
    // frames.
    SignalSafeWriter out(fd);
    out.Bytes(g_state.header, g_state.headerLength);
    out.Text("timestamp=");
    out.Decimal(static_cast<long long>(time(nullptr)));
    out.Text("\npid=");
    out.Decimal(getpid());
    out.Text("\nthread=");
    out.Decimal(syscall(SYS_gettid));
    out.Text("\nsignal=");
    out.Decimal(signal);
    out.Text("\nsignal_name=");
    out.Text(SignalName(signal));
    if (info != nullptr) {
      out.Text("\nsignal_code=");
      out.Decimal(info->si_code);
      // Only a fault raised by the processor has an address; a sent signal carries a sender.
      if (info->si_code > 0 && signal != SIGABRT) {
        out.Text("\nfault_address=");
        out.Hex(reinterpret_cast<uintptr_t>(info->si_addr));
      }
    }
    out.Text("\nframes=\n");
  }
  backtrace_symbols_fd(frames + first, count - first, fd);
  // Flushed to disk before the rename, so the final name goes to a file whose contents are already
  // written. The uploader picks files by that ending and passes over an abandoned ".tmp".
  fsync(fd);
  close(fd);
  renameat(g_state.folderFd, g_state.tempName, g_state.folderFd, g_state.finalName);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (g_armed.load(std::memory_order_acquire)) {
    if (g_crashing.exchange(1) != 0) {
      // Another thread is writing its report; the process ends when it re-raises.
      for (;;) pause();
    }
    WriteReport(signal, info, context);
  }
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  errno = savedErrno;
  // Delivered with the default action once the handler returns; a fault re-executes anyway.
  raise(signal);
}

// Refuses line breaks because the report is read back line by line: the value "a\nsignal=6" would
// return as two entries. On refusal the header is left unchanged.
bool AppendLine(std::string& header, const char* name, const std::string& value) {
  for (char c : value) {
    if (c == '\n' || c == '\r') return false;
  }
  header += name;
  header += '=';
  header += value;
  header += '\n';
  return true;
}

// Keeps an alternate stack that this thread already has, since registering another would replace
// it.
void UseAlternateStack() {
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack = {};
  stack.ss_sp = g_alternateStack;
  stack.ss_size = sizeof g_alternateStack;
  stack.ss_flags = 0;
  sigaltstack(&stack, nullptr);
}

}  // namespace

bool CrashHandlerLinux::Install(const CrashReportOptions& options) {
  std::lock_guard<std::mutex> lock(g_installLock);
  if (g_installed) return false;

  std::error_code error;
  std::filesystem::create_directories(options.folder, error);
  if (error) {
    VLOG(kLogError) << "CrashHandler: can't create the crash-report folder " << options.folder
                    << ": " << error.message();
    return false;
  }
  const int folderFd = open(options.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    VLOG(kLogError) << "CrashHandler: can't open the crash-report folder " << options.folder
                    << ": " << strerror(errno);
    return false;
  }
  // Reports describe this user's process: keep the folder (our own) to ourselves.
  struct stat folderStat = {};
  if (fstat(folderFd, &folderStat) == 0 && folderStat.st_uid == geteuid()) {
    fchmod(folderFd, 0700);
  }

  std::string eventId = CreateUuidString();
  // The dashes are removed because ParseCrashReport accepts an id of exactly 32 lower-case hex
  // digits.
  eventId.erase(std::remove(eventId.begin(), eventId.end(), '-'), eventId.end());
  std::string header = "velnor-crash-report 1\n";
  AppendLine(header, "event_id", eventId);
  bool clean = AppendLine(header, "release", options.release) &&
               AppendLine(header, "environment", options.environment);
  utsname system = {};
  if (uname(&system) == 0) {
    clean = clean && AppendLine(header, "os_name", system.sysname) &&
            AppendLine(header, "os_version", system.release) &&
            AppendLine(header, "os_build", system.version) &&
            AppendLine(header, "machine", system.machine);
  }
  // Refused rather than cut short: a long release could push out the environment line, which
  // ParseCrashReport requires.
  if (!clean || header.size() >= sizeof g_state.header) {
    VLOG(kLogError) << "CrashHandler: refused report options that do not fit a report";
    close(folderFd);
    return false;
  }

  g_state.folderFd = folderFd;
  memcpy(g_state.header, header.data(), header.size());
  g_state.headerLength = header.size();
  const std::string finalName = eventId + kCrashReportSuffix;
  const std::string tempName = finalName + ".tmp";
  snprintf(g_state.finalName, sizeof g_state.finalName, "%s", finalName.c_str());
  snprintf(g_state.tempName, sizeof g_state.tempName, "%s", tempName.c_str());

  // backtrace() loads its unwinder on first use, which allocates: do it here, not in a crash.
  void* warmUp[4];
  backtrace(warmUp, 4);
  UseAlternateStack();

  g_crashing.store(0);
  // Armed before the loop below, because a signal may arrive right after the first sigaction.
  g_armed.store(true, std::memory_order_release);
  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // With all of them blocked while the handler runs, its final raise stays pending until it
  // returns. On Linux a processor fault inside the handler then ends the process instead of
  // entering it again.
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &action, &g_state.previous[i]);
  }
  g_installed = true;
  return true;
}

// Puts the old handlers back first and closes the folder last, so a crash that arrives after the
// loop goes to the earlier handlers and not to a closed descriptor. Install may be called again
// afterwards and makes a new event id.
void CrashHandlerLinux::Uninstall() {
  std::lock_guard<std::mutex> lock(g_installLock);
  if (!g_installed) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &g_state.previous[i], nullptr);
  }
  g_armed.store(false, std::memory_order_release);
  close(g_state.folderFd);
  g_state.folderFd = -1;
  g_installed = false;
}

bool CrashHandlerLinux::IsInstalled() {
  std::lock_guard<std::mutex> lock(g_installLock);
  return g_installed;
}
