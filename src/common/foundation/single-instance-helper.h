#pragma once

#include <string>

// Tells whether another process (or another helper object) holds a role: the lock N is the file
// <program data folder>/velnor.velnor_N.lock, held with an exclusive flock. The kernel drops the
// lock with its holder; the file itself is never removed.
//
// Acquire, then AnotherInstanceHolds; keep the object to own the role, or Release to only test it.
class SingleInstanceHelper {
 public:
  SingleInstanceHelper() = default;
  ~SingleInstanceHelper();  // releases
  SingleInstanceHelper(const SingleInstanceHelper&) = delete;
  SingleInstanceHelper& operator=(const SingleInstanceHelper&) = delete;

  // True when the attempt ran to its end, whether or not the lock was free; false when it could
  // not be made or when an earlier attempt of this object was not released.
  bool Acquire(const std::string& lockName);
  bool AnotherInstanceHolds() const { return anotherInstance_; }
  // Gives the lock up and closes the file; nothing when no attempt was made.
  void Release();

 private:
  int fd_ = -1;
  std::string lockText_;
  bool anotherInstance_ = false;
  std::string lockFilePath_;
  bool held_ = false;
};
