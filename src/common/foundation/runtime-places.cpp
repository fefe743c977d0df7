#include "common/foundation/runtime-places.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/foundation/log-message.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Makes `path` (0700) when missing and checks that it is ours.
bool EnsurePrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    VLOG(kLogError) << "RuntimeDir: cannot create " << path << ": " << std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    VLOG(kLogError) << "RuntimeDir: " << path << " is not a folder";
    return false;
  }
  if (st.st_uid != geteuid()) {
    VLOG(kLogError) << "RuntimeDir: " << path << " refused, owned by uid " << st.st_uid;
    return false;
  }
  return true;
}

// Names come from peers too (ids in pipe and segment names): never let one leave its folder.
bool SafeObjectName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    VLOG(kLogError) << "RuntimeDir: object name refused: " << name;
    return false;
  }
  return true;
}

std::string PlaceIn(const std::string& dir, const std::string& name) {
  if (dir.empty()) return {};
  std::string file = RuntimeObjectName(name);
  return SafeObjectName(file) ? dir + "/" + file : std::string();
}

std::string SubDir(const char* sub) {
  std::string root = RuntimeDir();
  if (root.empty()) return {};
  std::string path = root + "/" + sub;
  return EnsurePrivateDir(path) ? path : std::string();
}

}  // namespace

std::string RuntimeDir() {
  std::string dir = Env("VELNOR_RUNTIME_DIR");
  if (dir.empty()) {
    std::string xdg = Env("XDG_RUNTIME_DIR");
    dir = xdg.empty() ? "/dev/shm/velnor-" + std::to_string(geteuid()) : xdg + "/velnor";
  }
  return EnsurePrivateDir(dir) ? dir : std::string();
}

std::string RuntimeObjectName(const std::string& name) {
  static const std::string kGlobal = "Global\\";
  if (name.compare(0, kGlobal.size(), kGlobal) == 0) return "Global-" + name.substr(kGlobal.size());
  return name;
}

std::string PipePath(const std::string& name) { return PlaceIn(RuntimeDir(), name); }

std::string SharedMemoryPath(const std::string& name) { return PlaceIn(SubDir("shm"), name); }

std::string NamedEventPath(const std::string& name) { return PlaceIn(SubDir("event"), name); }

std::string SystemDataDir() {
  std::string dir = Env("VELNOR_SYSTEM_DATA_DIR");
  if (!dir.empty()) return dir;
  if (geteuid() == 0) return "/var/lib";
  std::string state = Env("XDG_STATE_HOME");
  if (!state.empty()) return state;
  return Env("HOME") + "/.local/state";
}
