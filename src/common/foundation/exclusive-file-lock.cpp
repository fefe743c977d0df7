/*
 * Holds a lock for as long as a descriptor stays open. fd_ is set only after flock has succeeded,
 * so a descriptor of 0 or more means the lock is held.
 */
#include "common/foundation/exclusive-file-lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

ExclusiveFileLock::~ExclusiveFileLock() {
  Release();
}

ExclusiveFileLock::Result ExclusiveFileLock::TryLock(const std::string& path) {
  // Another descriptor on the same file would conflict with our own lock.
  Release();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Result::kFailed;
  struct stat st {};
  // Checks the opened file, not the path, which could change meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return Result::kFailed;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Read before close, which may overwrite errno.
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? Result::kHeldByAnother : Result::kFailed;
  }
  fd_ = fd;
  return Result::kHeld;
}

void ExclusiveFileLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // drops the flock
  fd_ = -1;
}
