/*
 * Starts programs, or the test executable itself in a named role, and collects their exit codes.
 * Roles enter a registry before main; StartChild runs the executable again with the role's name,
 * and RunChildIfAsked in that new process looks it up and calls it. In the parent, Wait is the one
 * place that reaps the child and stores its exit code, which the other methods consult.
 */
#include "support/child-process.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

// Built on first use, because children register while static objects are being initialised, when a
// map at namespace scope might not exist yet.
std::map<std::string, ChildMain>& Registry() {
  static std::map<std::string, ChildMain> registry;
  return registry;
}

}  // namespace

bool RegisterChild(const std::string& name, ChildMain main) {
  Registry()[name] = std::move(main);
  return true;
}

std::optional<int> RunChildIfAsked(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--velnor-child") != 0) return std::nullopt;
  auto it = Registry().find(argv[2]);
  if (it == Registry().end()) return 127;
  std::vector<std::string> args(argv + 3, argv + argc);
  return it->second(args);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exitCode_) {
    Kill(SIGKILL);
    Wait(std::chrono::seconds(5));
  }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const SpawnOptions& options) {
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argvStrings, which must not grow or go away before execv.
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    for (const auto& [key, value] : options.env) setenv(key.c_str(), value.c_str(), 1);
    if (!options.stdoutPath.empty()) {
      int fd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, STDOUT_FILENO);
    }
    if (!options.stderrPath.empty()) {
      int fd = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, STDERR_FILENO);
    }
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(125);
    if (options.uid) {
      passwd* pw = getpwuid(*options.uid);
      gid_t gid = pw ? pw->pw_gid : *options.uid;
      // The groups go first: after setuid to an ordinary user the process may no longer change
      // them.
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(*options.uid) != 0) _exit(126);
    }
    execv(program.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
  pid_ = pid;
  exitCode_.reset();
  return true;
}

bool ChildProcess::StartChild(const std::string& name, const std::vector<std::string>& args,
                              const SpawnOptions& options) {
  std::vector<std::string> all{"--velnor-child", name};
  all.insert(all.end(), args.begin(), args.end());
  return Start("/proc/self/exe", all, options);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (exitCode_) return exitCode_;
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    if (r < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ChildProcess::Kill(int signal) {
  if (pid_ > 0 && !exitCode_) kill(pid_, signal);
}

// A zero timeout still makes one waitpid call, so this also reaps a child that has just ended and
// keeps its code for a later Wait.
bool ChildProcess::Running() { return pid_ > 0 && !Wait(std::chrono::milliseconds(0)); }

uid_t NobodyUid() {
  passwd* pw = getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

}  // namespace testsupport
