#pragma once

#include <string>

// An exclusive flock on a file of its own, taken without waiting and held until Release or the
// end of the object (the kernel drops it with the holder). The file is made when missing and
// never removed: removing a lock file would let two holders lock two different files.
class ExclusiveFileLock {
 public:
  enum class Result { kHeld, kHeldByAnother, kFailed };

  ExclusiveFileLock() = default;
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  // A link or a file of another user at `path` is refused (kFailed), as an open error is.
  Result TryLock(const std::string& path);
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};
