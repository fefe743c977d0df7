#include "common/foundation/runtime-object-file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// Exclusive holds last only while a holder removes or replaces a file, so contention is brief.
constexpr int kAttempts = 2000;

bool NamesFile(const std::string& path, int fd) {
  struct stat byName {
  }, byFd{};
  return stat(path.c_str(), &byName) == 0 && fstat(fd, &byFd) == 0 &&
         byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

void CloseKeepingErrno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

}  // namespace

int CreatePreparedFile(const std::string& path, mode_t mode,
                       const std::function<bool(int fd)>& prepare) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) {
    errno = EINVAL;
    return -1;
  }
  std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);  // made 0600
  if (fd < 0) return -1;
  errno = 0;
  bool ok = (mode == 0600 || fchmod(fd, mode) == 0) && prepare(fd);
  // link() never replaces: a file another process published first wins.
  if (ok) ok = link(temp.c_str(), path.c_str()) == 0;
  int saved = errno;
  unlink(temp.c_str());
  if (!ok) {
    close(fd);
    errno = saved != 0 ? saved : EIO;
    return -1;
  }
  return fd;
}

int HoldObjectFile(const std::string& path, const ObjectFileRules& rules, bool& created) {
  created = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno != ENOENT || !rules.createFresh) return -1;
      fd = CreatePreparedFile(path, 0600, [&](int fresh) {
        return flock(fresh, LOCK_SH) == 0 && rules.createFresh(fresh);
      });
      if (fd >= 0) {
        created = true;
        return fd;
      }
      if (errno == EEXIST) continue;  // another process made it first: hold theirs
      return -1;
    }
    // An exclusive lock granted at once means nobody holds the file.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesFile(path, fd) && rules.replaceUnheld &&
        rules.replaceUnheld(fd)) {
      unlink(path.c_str());
      close(fd);
      continue;
    }
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
      close(fd);  // a holder is removing or replacing it right now
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (!NamesFile(path, fd)) {  // removed or replaced between open and lock
      close(fd);
      continue;
    }
    return fd;
  }
  errno = EAGAIN;
  return -1;
}

void LetGoObjectFile(const std::string& path, int fd) {
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesFile(path, fd)) unlink(path.c_str());
  CloseKeepingErrno(fd);
}
