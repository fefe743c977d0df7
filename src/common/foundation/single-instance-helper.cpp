#include "common/foundation/single-instance-helper.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "common/foundation/runtime-object-file.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

SingleInstanceHelper::~SingleInstanceHelper() {
  Release();
}

bool SingleInstanceHelper::Acquire(const std::string& lockName) {
  if (held_) return false;
  held_ = true;  // set before anything is tried: Release must follow whatever happens
  anotherInstance_ = false;

  const std::string folder = GetAppDataFolder();
  if (folder.empty()) {
    VLOG(kLogError)
        << "Single instance helper failed: cannot retrieve internal resources directory path";
    return false;
  }
  lockText_ = "lock_" + lockName;
  lockFilePath_ = folder + "velnor.velnor_" + lockName + ".lock";
  fd_ = -1;

  // A new lock file appears under its name already written and locked, so a process that only
  // tests the lock can never take it from under its maker.
  bool writeFailed = false;
  fd_ = CreatePreparedFile(lockFilePath_, 0644, [&](int fd) {
    if (!WriteAll(fd, lockText_) || fsync(fd) != 0) {
      writeFailed = true;
      return false;
    }
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
  });
  if (writeFailed) {
    VLOG(kLogError) << "Single instance helper write file: failed." << 0;
    return false;
  }
  if (fd_ < 0) fd_ = open(lockFilePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

  // An existing file that cannot be opened counts as held, as a lock that is refused does.
  anotherInstance_ = fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0;
  return true;
}

void SingleInstanceHelper::Release() {
  if (!held_) return;
  held_ = false;
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}
