/*
 * Turns the names of pipes, shared-memory segments and events into file paths, in a private folder
 * of the effective user or in a system folder owned by root. A path request first settles its
 * folder from the environment or a default, creates or checks it, then translates and checks the
 * name and joins the two. An empty string means failure and passes through each step, so callers
 * must test for it before using a path. No result is cached: a later call reads the environment
 * and checks the folder again.
 */
#include "common/foundation/runtime-places.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"

namespace {

// An unset variable and one set to nothing both come back empty, so callers fall to their default
// in either case.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string OctalMode(mode_t mode) {
  // The mask leaves at most four octal digits, so the text and its NUL fit.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Makes `path` (0700) when missing and checks that it is ours. An existing folder that others
// may enter or write into is closed again: sockets and segments in it are only ours to use.
bool EnsurePrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    VLOG(kLogError) << "RuntimeDir: cannot create " << path << ": " << std::strerror(errno);
    return false;
  }
  // The checks and the repair go through one descriptor, so they concern the same folder even if
  // the path is renamed meanwhile. O_NOFOLLOW refuses a symbolic link as the last component.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (fd >= 0) close(fd);
    VLOG(kLogError) << "RuntimeDir: " << path << " is not a folder";
    return false;
  }
  bool ok = true;
  if (st.st_uid != geteuid()) {
    VLOG(kLogError) << "RuntimeDir: " << path << " refused, owned by uid " << st.st_uid;
    ok = false;
  } else if ((st.st_mode & 07777) != 0700) {
    // The comparison covers the set-id and sticky bits too: 0755 and 02700 both differ from 0700
    // and are reset.
    ok = fchmod(fd, 0700) == 0;
    if (ok) {
      VLOG(kLogWarning) << "RuntimeDir: " << path << " had mode " << OctalMode(st.st_mode)
                        << "; made private again";
    } else {
      VLOG(kLogError) << "RuntimeDir: " << path << " refused, mode " << OctalMode(st.st_mode)
                      << " cannot be repaired";
    }
  }
  close(fd);
  return ok;
}

// The system runtime folder: root's, 0755. Root makes it and repairs its mode; anyone else only
// uses it when root owns it and nobody else may write into it.
bool EnsureSystemDir(const std::string& path) {
  const bool root = geteuid() == 0;
  if (root && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    VLOG(kLogError) << "SystemRuntimeDir: cannot create " << path << ": " << std::strerror(errno);
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;  // no root service serves anything yet
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && st.st_uid == 0;
  if (ok && (st.st_mode & 07777) != 0755) {
    // For a non-root caller 0750 passes, while 0775 is refused because its group write bit is set.
    // Root resets either to 0755, which also restores bits that its umask removed at mkdir.
    ok = root ? fchmod(fd, 0755) == 0 : (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  }
  close(fd);
  if (!ok) VLOG(kLogError) << "SystemRuntimeDir: " << path << " refused: not root's alone";
  return ok;
}

// Names come from peers too (ids in pipe and segment names): never let one leave its folder.
bool SafeObjectName(const std::string& name) {
  // An embedded NUL would end the path early once it is passed on as a C string.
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
  // The parent comes first because mkdir makes only one level.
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
  // Only a leading prefix is translated: Global\x becomes Global-x.
  if (name.compare(0, kGlobal.size(), kGlobal) == 0) return "Global-" + name.substr(kGlobal.size());
  return name;
}

std::string PipePath(const std::string& name) { return PlaceIn(RuntimeDir(), name); }

std::string SharedMemoryPath(const std::string& name) { return PlaceIn(SubDir("shm"), name); }

std::string NamedEventPath(const std::string& name) { return PlaceIn(SubDir("event"), name); }

std::string SystemRuntimeDir() {
  std::string dir = Env("VELNOR_SYSTEM_RUNTIME_DIR");
  if (dir.empty()) dir = "/run/velnor";
  return EnsureSystemDir(dir) ? dir : std::string();
}

std::string SystemPipePath(const std::string& name) { return PlaceIn(SystemRuntimeDir(), name); }

std::string ClientPipePath(const std::string& name) {
  if (name == kUpdaterPipe) {
    const std::string system = SystemPipePath(name);
    struct stat st {};
    // lstat does not follow a link, so only a socket itself counts. Its presence decides, not
    // whether a server still listens on it.
    if (!system.empty() && lstat(system.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return system;
  }
  return PipePath(name);
}

// Unlike the runtime folders, this one is neither created nor checked here.
std::string SystemDataDir() {
  std::string dir = Env("VELNOR_SYSTEM_DATA_DIR");
  if (!dir.empty()) return dir;
  if (geteuid() == 0) return "/var/lib";
  std::string state = Env("XDG_STATE_HOME");
  if (!state.empty()) return state;
  return Env("HOME") + "/.local/state";
}
