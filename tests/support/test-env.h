#pragma once

#include <string>

namespace testsupport {

// Every test gets its own VELNOR_RUNTIME_DIR, VELNOR_SYSTEM_DATA_DIR, HOME and XDG_* folders
// (set up by the test main before each test), so tests never meet each other's pipes, shared
// memory, locks or files, and can run in parallel.
struct TestDirs {
  std::string root;
  std::string runtime;     // VELNOR_RUNTIME_DIR
  std::string systemData;  // VELNOR_SYSTEM_DATA_DIR
  std::string systemRuntime;  // VELNOR_SYSTEM_RUNTIME_DIR (root's services serve users there)
  std::string home;        // HOME
  std::string config;      // XDG_CONFIG_HOME
  std::string data;        // XDG_DATA_HOME
  std::string state;       // XDG_STATE_HOME
};

// The folders of the running test.
const TestDirs& Dirs();

// Makes fresh folders and points the environment at them (called by the test main).
void IsolateEnvironment();
// Removes the folders unless `keep` or VELNOR_KEEP_TEST_DIRS is set.
void RemoveIsolatedEnvironment(bool keep = false);

// Absolute path of a program in build/bin.
std::string BinPath(const std::string& program);
// Absolute path of a file of the source tree, e.g. SourcePath("tools/core-standin").
std::string SourcePath(const std::string& file);

// A path in the running test's own folder (Dirs().root).
std::string TestPath(const std::string& name);
// Whether the path leads to something (links followed).
bool PathExists(const std::string& path);
// Whether the path's own entry is there (a link counts, wherever it points).
bool EntryExists(const std::string& path);
// The running test executable, links resolved.
std::string ThisProgram();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace testsupport
