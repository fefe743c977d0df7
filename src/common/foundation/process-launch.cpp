#include "common/foundation/process-launch.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// The steps of a start that can fail; the child names the failed one on the report pipe.
enum Step : int32_t {
  kStepStarted,  // not a failure: the value is the pid of the detached grandchild
  kStepFork,
  kStepDescriptors,
  kStepSetsid,
  kStepNullDevice,
  kStepSetgroups,
  kStepSetgid,
  kStepSetuid,
  kStepChdir,
  kStepExecve,
};

struct Report {
  int32_t step;
  int32_t value;  // the errno of a failed step; the pid for kStepStarted
};

// Everything the child needs, made before the fork: after it only async-signal-safe calls.
struct Prepared {
  std::vector<char*> argv;
  std::vector<std::string> environmentWords;
  std::vector<char*> envp;
  const ProcessLaunch* launch = nullptr;
  int output = -1;  // the writing end of the output pipe, -1 without one
};

void SendReport(int fd, int32_t step, int32_t value) {
  const Report report{step, value};
  ssize_t written;
  do {
    written = write(fd, &report, sizeof report);
  } while (written < 0 && errno == EINTR);
}

[[noreturn]] void FailChild(int fd, int32_t step) {
  SendReport(fd, step, errno);
  _exit(127);
}

// Closes every descriptor from 3 up except `keep`. The /proc walk serves kernels without
// close_range; it reads the directory with the raw system call, which allocates nothing.
bool CloseDescriptorsExcept(int keep) {
  if ((keep == 3 || close_range(3, static_cast<unsigned>(keep) - 1, 0) == 0) &&
      close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0) {
    return true;
  }
  const int directory = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  // Closing while reading may hide entries: read again until a pass closes nothing.
  for (bool closedAny = true; closedAny;) {
    closedAny = false;
    if (lseek(directory, 0, SEEK_SET) != 0) return false;
    alignas(dirent64) char buffer[1024];
    for (;;) {
      const long length = syscall(SYS_getdents64, directory, buffer, sizeof buffer);
      if (length < 0) return false;
      if (length == 0) break;
      for (long offset = 0; offset < length;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
        offset += entry->d_reclen;
        int fd = 0;
        const char* digit = entry->d_name;
        if (*digit < '0' || *digit > '9') continue;
        for (; *digit >= '0' && *digit <= '9'; ++digit) fd = fd * 10 + (*digit - '0');
        if (fd < 3 || fd == keep || fd == directory) continue;
        close(fd);
        closedAny = true;
      }
    }
  }
  close(directory);
  return true;
}

// The new process, from fork to exec. `report` is close-on-exec: it ends at a successful exec.
[[noreturn]] void RunChild(const Prepared& prepared, int report) {
  const ProcessLaunch& launch = *prepared.launch;
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &defaults, nullptr);

  // With standard streams closed the pipe may sit on 0-2, which the streams take over.
  if (report < 3) {
    const int moved = fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) FailChild(report, kStepDescriptors);
    report = moved;
  }
  int output = prepared.output;
  if (output >= 0 && output < 3) {
    output = fcntl(output, F_DUPFD_CLOEXEC, 3);
    if (output < 0) FailChild(report, kStepDescriptors);
  }
  // dup2 clears close-on-exec on 1; the pipe's own descriptor goes with the others below.
  if (output >= 0 && dup2(output, 1) < 0) FailChild(report, kStepDescriptors);
  if (!CloseDescriptorsExcept(report)) FailChild(report, kStepDescriptors);
  if (launch.newSession && setsid() < 0) FailChild(report, kStepSetsid);
  if (launch.nullInput || launch.nullOutput) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) FailChild(report, kStepNullDevice);
    if ((launch.nullInput && dup2(null, 0) < 0) ||
        (launch.nullOutput && ((prepared.output < 0 && dup2(null, 1) < 0) || dup2(null, 2) < 0))) {
      FailChild(report, kStepNullDevice);
    }
    if (null > 2) close(null);
  }
  if (launch.user) {
    const ProcessUser& user = *launch.user;
    if (setgroups(user.groups.size(), user.groups.data()) != 0) FailChild(report, kStepSetgroups);
    if (setgid(user.gid) != 0) FailChild(report, kStepSetgid);
    if (setuid(user.uid) != 0) FailChild(report, kStepSetuid);
  }
  if (!launch.workingDirectory.empty() && chdir(launch.workingDirectory.c_str()) != 0) {
    FailChild(report, kStepChdir);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(prepared.argv[0], prepared.argv.data(), prepared.envp.data());
  FailChild(report, kStepExecve);
}

std::string StepText(int32_t step, const ProcessLaunch& launch) {
  switch (step) {
    case kStepFork:
      return "fork";
    case kStepDescriptors:
      return "closing inherited descriptors";
    case kStepSetsid:
      return "setsid";
    case kStepNullDevice:
      return "open /dev/null";
    case kStepSetgroups:
      return "setgroups";
    case kStepSetgid:
      return "setgid " + std::to_string(launch.user ? launch.user->gid : 0);
    case kStepSetuid:
      return "setuid " + std::to_string(launch.user ? launch.user->uid : 0);
    case kStepChdir:
      return "chdir " + launch.workingDirectory;
    case kStepExecve:
      return "execve " + launch.argv.front();
    default:
      return "start";
  }
}

LaunchResult Failure(int error, const std::string& step) {
  LaunchResult result;
  result.error = error;
  result.errorText = step + ": " + std::strerror(error);
  return result;
}

bool HasNul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

std::string VariableName(const std::string& word) {
  return word.substr(0, word.find('='));
}

// The environment words and pointers; false for a malformed variable.
bool PrepareEnvironment(const ProcessLaunch& launch, Prepared& prepared) {
  std::vector<std::string>& words = prepared.environmentWords;
  if (launch.environment) {
    words = *launch.environment;
  } else {
    for (char** entry = environ; entry && *entry; ++entry) words.emplace_back(*entry);
  }
  for (const auto& edit : launch.environmentEdits) {
    const std::string& name = edit.first;
    const auto& value = edit.second;
    if (name.empty() || name.find('=') != std::string::npos || HasNul(name)) return false;
    std::erase_if(words, [&name](const std::string& word) { return VariableName(word) == name; });
    if (value) {
      if (HasNul(*value)) return false;
      words.push_back(name + "=" + *value);
    }
  }
  for (std::string& word : words) {
    if (HasNul(word)) return false;
    prepared.envp.push_back(word.data());
  }
  prepared.envp.push_back(nullptr);
  return true;
}

void ReapChild(pid_t pid, int* status) {
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Reads the child's reports until the pipe closes: at its exec, or at its (and for a detached
// start the intermediate process's) exit.
void ReadReports(int fd, pid_t* started, int32_t* failedStep, int* failure) {
  Report report{};
  for (;;) {
    const ssize_t n = read(fd, &report, sizeof report);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof report)) break;
    if (report.step == kStepStarted) {
      *started = report.value;
    } else {
      *failedStep = report.step;
      *failure = report.value;
    }
  }
}

// Waits for `pid` to end, killing it when it outlives `timeout`. False when it was killed so.
bool WaitForEnd(pid_t pid, const std::optional<std::chrono::milliseconds>& timeout,
                int* status) {
  if (!timeout) {
    ReapChild(pid, status);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + *timeout;
  auto remaining = [&deadline] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
  };
  bool ended = false;
  // Through syscall(): glibc 2.36 declares pidfd_open without C linkage.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      const auto left = remaining();
      pollfd watch{pidfd, POLLIN, 0};
      const int ready = poll(&watch, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
      if (ready < 0 && errno == EINTR) continue;
      ended = ready > 0;
      break;
    }
    close(pidfd);
  } else {
    // Kernels before pidfds: look now and then.
    for (;;) {
      const pid_t done = waitpid(pid, status, WNOHANG);
      if (done == pid) return true;
      if (done < 0 && errno != EINTR) return true;
      if (remaining().count() <= 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!ended) kill(pid, SIGKILL);
  ReapChild(pid, status);
  return ended;
}

}  // namespace

int LaunchResult::StatusCode() const {
  if (exitCode) return *exitCode;
  if (signal) return 128 + *signal;
  return -1;
}

std::optional<ProcessUser> ProcessUserFor(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  ProcessUser user;
  user.uid = uid;
  user.gid = entry.pw_gid;
  int count = 64;
  user.groups.resize(static_cast<std::size_t>(count));
  if (getgrouplist(entry.pw_name, entry.pw_gid, user.groups.data(), &count) < 0) {
    user.groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(entry.pw_name, entry.pw_gid, user.groups.data(), &count) < 0) return {};
  }
  user.groups.resize(static_cast<std::size_t>(count));
  return user;
}

LaunchResult StartProcess(const ProcessLaunch& launch) {
  if (launch.argv.empty() || launch.argv.front().empty()) {
    return Failure(EINVAL, "no program to start");
  }
  Prepared prepared;
  prepared.launch = &launch;
  for (const std::string& word : launch.argv) {
    if (HasNul(word)) return Failure(EINVAL, "argument of " + launch.argv.front());
    prepared.argv.push_back(const_cast<char*>(word.c_str()));
  }
  prepared.argv.push_back(nullptr);
  if (!PrepareEnvironment(launch, prepared)) {
    return Failure(EINVAL, "environment of " + launch.argv.front());
  }

  int output[2] = {-1, -1};
  if (launch.pipeOutput) {
    if (launch.wait != LaunchWait::kChild) return Failure(EINVAL, "output pipe of a waited start");
    if (pipe2(output, O_CLOEXEC) != 0) return Failure(errno, "pipe");
    prepared.output = output[1];
  }
  const auto closeOutput = [&output] {
    for (int& fd : output) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  };
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    closeOutput();
    return Failure(error, "pipe");
  }
  // No handler of ours may run in the child before it has reset them all.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t forked = fork();
  if (forked == 0) {
    close(report[0]);
    if (output[0] >= 0) close(output[0]);
    if (launch.wait != LaunchWait::kDetached) RunChild(prepared, report[1]);
    // The intermediate process: its child is adopted by init once it has exited. _Fork runs
    // no fork handlers, which may not run here, between fork and exec.
    const pid_t grandchild = _Fork();
    if (grandchild == 0) RunChild(prepared, report[1]);
    if (grandchild < 0) FailChild(report[1], kStepFork);
    SendReport(report[1], kStepStarted, grandchild);
    _exit(0);
  }
  const int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(report[1]);
  if (output[1] >= 0) {
    close(output[1]);
    output[1] = -1;
  }
  if (forked < 0) {
    close(report[0]);
    closeOutput();
    return Failure(forkError, "fork");
  }

  int status = 0;
  if (launch.wait == LaunchWait::kDetached) ReapChild(forked, &status);
  pid_t grandchild = 0;
  int32_t failedStep = kStepStarted;
  int failure = 0;
  ReadReports(report[0], &grandchild, &failedStep, &failure);
  close(report[0]);
  if (failedStep != kStepStarted) {
    closeOutput();
    if (launch.wait != LaunchWait::kDetached) ReapChild(forked, &status);
    return Failure(failure, StepText(failedStep, launch));
  }
  if (launch.wait == LaunchWait::kDetached && grandchild <= 0) {
    return Failure(ECHILD, "fork");  // the intermediate process died before it could tell
  }

  LaunchResult result;
  result.ok = true;
  if (launch.wait == LaunchWait::kDetached) {
    result.pid = grandchild;
    return result;
  }
  result.pid = forked;
  if (launch.wait == LaunchWait::kChild) {
    result.output = output[0];
    return result;
  }

  if (!WaitForEnd(forked, launch.timeout, &status)) {
    result.ok = false;
    result.timedOut = true;
    result.error = ETIMEDOUT;
    result.errorText = launch.argv.front() + " outlived its time-out of " +
                       std::to_string(launch.timeout->count()) + " ms and was killed";
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

LaunchResult StartDetached(const std::vector<std::string>& argv, DetachedPlace place) {
  ProcessLaunch launch;
  launch.argv = argv;
  launch.wait = LaunchWait::kDetached;
  launch.newSession = true;
  if (place == DetachedPlace::kService) {
    launch.nullInput = true;
    launch.nullOutput = true;
    launch.workingDirectory = "/";
  }
  return StartProcess(launch);
}
