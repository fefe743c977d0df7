#include "common/foundation/shared-memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "common/foundation/log-message.h"
#include "common/foundation/runtime-object-file.h"
#include "common/foundation/runtime-places.h"
#include "common/foundation/segment-access-guard.h"

namespace {

off_t FileSize(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Reserves every page now: a sparse file on a full tmpfs would fault on first write instead of
// failing here.
bool SizeFreshSegment(int fd, uint32_t size) {
  if (size == 0) {
    errno = EINVAL;
    return false;
  }
  int error = posix_fallocate(fd, 0, size);
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

// Removes the file at `path` when nobody holds it (a leftover of a holder that died). The file
// is only locked, never read or mapped. False (errno EEXIST) while somebody holds it.
bool RemoveUnheldLeftover(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // gone meanwhile: the name is free again
  struct stat byFd {
  }, byName{};
  const bool unheld = fstat(fd, &byFd) == 0 && S_ISREG(byFd.st_mode) &&
                      flock(fd, LOCK_EX | LOCK_NB) == 0 && stat(path.c_str(), &byName) == 0 &&
                      byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
  const bool removed = unheld && unlink(path.c_str()) == 0;
  close(fd);
  errno = EEXIST;
  return removed;
}

}  // namespace

SharedMemory::~SharedMemory() {
  Release();
}

bool SharedMemory::Init(const std::string& name, uint32_t size, bool systemLevel, bool openOnly) {
  VLOG(kLogVerbose) << "SharedMemory: init";
  if (initialised_) return false;
  size_ = (size + 3u) & ~3u;
  openOnly_ = openOnly;
  const std::string localName = systemLevel ? "Global\\" + name : name;
  if (openOnly) {
    VLOG(kLogVerbose) << "SharedMemory: init, open only";
    VLOG(kLogVerbose) << "SharedMemory: init, system level " << systemLevel << " and local name "
                      << localName;
    if (!OpenSegment(localName, false)) {
      const int error = errno;
      VLOG(kLogError) << "SharedMemory: init, file desc is null, get last error " << error;
      return false;
    }
  } else {
    VLOG(kLogVerbose) << "SharedMemory: init, not open only";
    VLOG(kLogVerbose) << "SharedMemory: init, system level is " << systemLevel;
    VLOG(kLogVerbose) << "SharedMemory: init, local name is " << localName;
    if (!OpenSegment(localName, true)) return false;
  }
  initialised_ = true;
  return true;
}

bool SharedMemory::OpenSegment(const std::string& localName, bool create) {
  path_ = SharedMemoryPath(localName);
  if (path_.empty()) {  // a name that would leave the folder, or no runtime dir: logged there
    errno = EINVAL;
    return false;
  }
  const uint32_t size = size_;
  ObjectFileRules rules;
  if (create) {
    rules.createFresh = [size](int fd) { return SizeFreshSegment(fd, size); };
    // Nobody holds a short file any more: its maker died. Windows would make a new segment.
    rules.replaceUnheld = [size](int fd) { return FileSize(fd) < static_cast<off_t>(size); };
  }
  bool created = false;
  const int fd = HoldObjectFile(path_, rules, created);
  if (fd < 0) return false;
  if (!created) {
    const off_t actual = FileSize(fd);
    if (actual < static_cast<off_t>(size)) {
      VLOG(kLogError) << "SharedMemory: init, segment " << localName << " holds " << actual
                      << " bytes, fewer than " << size << ", refused";
      close(fd);  // others may still use it: not ours to remove
      errno = EINVAL;
      return false;
    }
  }
  fd_ = fd;
  return true;
}

bool SharedMemory::InitExclusive(const std::string& name, uint32_t size, bool systemLevel) {
  VLOG(kLogVerbose) << "SharedMemory: init, new segment only";
  if (initialised_) return false;
  size_ = (size + 3u) & ~3u;
  openOnly_ = false;
  const std::string localName = systemLevel ? "Global\\" + name : name;
  path_ = SharedMemoryPath(localName);
  if (path_.empty()) {  // logged there
    errno = EINVAL;
    return false;
  }
  const uint32_t rounded = size_;
  // The holder's share is taken before the file gets its name, as for any segment we make.
  const auto prepare = [rounded](int fresh) {
    return flock(fresh, LOCK_SH) == 0 && SizeFreshSegment(fresh, rounded);
  };
  int fd = CreatePreparedFile(path_, 0600, prepare);
  if (fd < 0 && errno == EEXIST && RemoveUnheldLeftover(path_)) {
    fd = CreatePreparedFile(path_, 0600, prepare);
  }
  if (fd < 0) {
    const int error = errno;
    VLOG(kLogError) << "SharedMemory: init, segment " << localName
                    << " could not be made new, error " << error;
    errno = error;
    return false;
  }
  fd_ = fd;
  initialised_ = true;
  return true;
}

void* SharedMemory::Map() {
  if (!initialised_) return nullptr;
  if (view_) return view_;
  // A file cut short after Init would fault on access instead of failing here.
  if (size_ == 0 || FileSize(fd_) < static_cast<off_t>(size_)) return nullptr;
  void* view = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (view == MAP_FAILED) return nullptr;
  view_ = view;
  return view_;
}

bool SharedMemory::Access(uint64_t offset, uint64_t size,
                          const std::function<void(uint8_t*)>& access) {
  if (offset > size_ || size > size_ - offset || !Map()) return false;
  if (size == 0) return true;
  uint8_t* at = static_cast<uint8_t*>(view_) + offset;
  SegmentAccessGuard guard(at, size);
  if (guard.Active()) access(at);
  if (guard.Held()) return true;
  Unmap();
  return false;
}

bool SharedMemory::Write(uint64_t offset, const void* bytes, uint64_t size) {
  return Access(offset, size, [&](uint8_t* at) { std::memcpy(at, bytes, size); });
}

bool SharedMemory::Read(uint64_t offset, void* bytes, uint64_t size) {
  return Access(offset, size, [&](uint8_t* at) { std::memcpy(bytes, at, size); });
}

void SharedMemory::Unmap() {
  if (!initialised_ || !view_) return;
  munmap(view_, size_);
  view_ = nullptr;
}

void SharedMemory::Release() {
  if (!initialised_) return;
  Unmap();
  LetGoObjectFile(path_, fd_);
  fd_ = -1;
  initialised_ = false;
}
