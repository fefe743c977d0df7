#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Starting a program: the one way every part of the client creates a process. The program is
// argv[0] (a path, no search along PATH) with the words argv[1...]; no shell ever reads them.
// The new process starts with default signal handling, an empty signal mask and none of our
// descriptors but 0, 1 and 2.

// What the starter does with the new process once it runs.
enum class LaunchWait {
  kWaitForExit,  // wait for its end (or the time-out, which kills it)
  kChild,        // hand back its pid: it is our child, the caller reaps it
  kDetached,     // a grandchild adopted by init: it outlives us and is never our zombie
};

// Who the program runs as: set before exec, supplementary groups first, then the group, then
// the user. Any step that fails fails the start.
struct ProcessUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// The user `uid` with the primary group and the supplementary groups the system gives them;
// nullopt for a uid without a passwd entry.
std::optional<ProcessUser> ProcessUserFor(uid_t uid);

struct ProcessLaunch {
  std::vector<std::string> argv;
  LaunchWait wait = LaunchWait::kWaitForExit;
  bool newSession = false;  // setsid(): no controlling terminal, a process group of its own
  // The environment: ours, or this one ("NAME=value" words) when set; then `environmentEdits`
  // on top (a value sets the variable, nullopt removes it).
  std::optional<std::vector<std::string>> environment;
  std::map<std::string, std::optional<std::string>> environmentEdits;
  std::optional<ProcessUser> user;
  std::string workingDirectory;  // empty: ours
  bool nullInput = false;        // standard input from /dev/null instead of ours
  bool nullOutput = false;       // standard output and error to /dev/null instead of ours
  // kChild only: standard output into a pipe whose reading end comes back as
  // LaunchResult::output (standard error stays as `nullOutput` says).
  bool pipeOutput = false;
  // kWaitForExit only: the child is killed (SIGKILL) when it outlives this.
  std::optional<std::chrono::milliseconds> timeout;
};

struct LaunchResult {
  // The program ran (exec succeeded) and, for a waited start, its end was collected.
  bool ok = false;
  // The program's pid; 0 when the start failed.
  pid_t pid = 0;
  // kWaitForExit: how it ended. Exactly one of the two is set once it has ended.
  std::optional<int> exitCode;
  std::optional<int> signal;
  bool timedOut = false;  // killed because it outlived the time-out
  // Why it failed: the errno of the step and a text naming the step, e.g.
  // "execve /usr/bin/x: No such file or directory".
  int error = 0;
  std::string errorText;
  // With `pipeOutput`: the reading end of the child's standard output (close-on-exec, blocking),
  // the caller's to close; -1 otherwise.
  int output = -1;

  // The exit code, or 128 + the signal, as a shell reports it; -1 before the end.
  int StatusCode() const;
};

LaunchResult StartProcess(const ProcessLaunch& launch);

// What a detached program keeps of ours besides the environment.
enum class DetachedPlace {
  kOurs,     // our standard streams and working folder
  kService,  // nothing: standard streams on /dev/null, working folder "/"
};

// Starts argv[0] detached (LaunchWait::kDetached) in a session of its own; nobody waits for it.
LaunchResult StartDetached(const std::vector<std::string>& argv, DetachedPlace place);
