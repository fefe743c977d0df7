/*
 * Gives a test a folder tree of its own and points the process environment at it, so that child
 * processes inheriting the environment resolve their paths there too. IsolateEnvironment fills
 * g_dirs, which Dirs and TestPath read until RemoveIsolatedEnvironment clears it. The other
 * functions are path and file helpers.
 */
#include "support/test-env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {
namespace {

TestDirs g_dirs;

std::string MakeDir(const std::string& path) {
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace

const TestDirs& Dirs() { return g_dirs; }

void IsolateEnvironment() {
  // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/velnor-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  g_dirs.root = pattern;
  g_dirs.runtime = MakeDir(g_dirs.root + "/run");
  // Replaces the mode that the umask left, so that only the owner can enter.
  std::filesystem::permissions(g_dirs.runtime, std::filesystem::perms::owner_all);
  g_dirs.systemData = MakeDir(g_dirs.root + "/system");
  g_dirs.systemRuntime = MakeDir(g_dirs.root + "/system-run");
  g_dirs.home = MakeDir(g_dirs.root + "/home");
  g_dirs.config = MakeDir(g_dirs.home + "/.config");
  g_dirs.data = MakeDir(g_dirs.home + "/.local/share");
  g_dirs.state = MakeDir(g_dirs.home + "/.local/state");
  setenv("VELNOR_RUNTIME_DIR", g_dirs.runtime.c_str(), 1);
  setenv("VELNOR_SYSTEM_DATA_DIR", g_dirs.systemData.c_str(), 1);
  setenv("VELNOR_SYSTEM_RUNTIME_DIR", g_dirs.systemRuntime.c_str(), 1);
  setenv("HOME", g_dirs.home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", g_dirs.config.c_str(), 1);
  setenv("XDG_DATA_HOME", g_dirs.data.c_str(), 1);
  setenv("XDG_STATE_HOME", g_dirs.state.c_str(), 1);
}

void RemoveIsolatedEnvironment(bool keep) {
  if (g_dirs.root.empty()) return;
  if (!keep && !std::getenv("VELNOR_KEEP_TEST_DIRS")) {
    // With an error code, a removal that fails does not throw out of the test's end.
    std::error_code ignored;
    std::filesystem::remove_all(g_dirs.root, ignored);
  }
  // The empty root makes a second call return at once.
  g_dirs = {};
}

// Only this file is compiled with the folders' paths, so every other test object is the same in
// any checkout and build folder (and ccache finds it).
std::string BinPath(const std::string& program) { return std::string(VELNOR_BIN_DIR) + "/" + program; }

std::string SourcePath(const std::string& file) { return std::string(VELNOR_SOURCE_DIR) + "/" + file; }

std::string TestPath(const std::string& name) { return g_dirs.root + "/" + name; }

bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool EntryExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string ThisProgram() {
  char resolved[PATH_MAX];
  return realpath("/proc/self/exe", resolved) ? resolved : "";
}

// A file that cannot be opened reads as empty text, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The stream closes on return, so a reader started afterwards sees the whole content.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace testsupport
