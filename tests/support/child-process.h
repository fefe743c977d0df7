#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A function a test runs in a child process: the test executable starts itself again with
// "--velnor-child NAME ARGS..." and the test main calls the function registered under NAME.
using ChildMain = std::function<int(const std::vector<std::string>& args)>;

bool RegisterChild(const std::string& name, ChildMain main);

#define VELNOR_CHILD(name)                                                                     \
  static int VelnorChild_##name(const std::vector<std::string>& args);                         \
  static const bool velnor_child_registered_##name =                                           \
      ::testsupport::RegisterChild(#name, VelnorChild_##name);                                 \
  static int VelnorChild_##name([[maybe_unused]] const std::vector<std::string>& args)

// Runs the registered child NAME if argv asks for one; returns its exit code, or nullopt.
std::optional<int> RunChildIfAsked(int argc, char** argv);

struct SpawnOptions {
  std::map<std::string, std::string> env;  // added to (or replacing in) the inherited environment
  std::optional<uid_t> uid;                // switch to this uid (and its group) before exec
  std::string stdoutPath;                  // capture the child's standard output into this file
  std::string stderrPath;                  // capture the child's standard error into this file
  std::string workingDir;                  // start the child in this folder
};

// A real child process: a program from build/bin, or this test executable in a child role.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills a child that is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::string& program, const std::vector<std::string>& args,
             const SpawnOptions& options = {});
  bool StartChild(const std::string& name, const std::vector<std::string>& args = {},
                  const SpawnOptions& options = {});

  // Waits for the exit; returns the exit code (128 + signal when killed), nullopt on time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Kill(int signal = 9);
  bool Running();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// The uid of "nobody", for tests of peers from another user.
uid_t NobodyUid();

}  // namespace testsupport
