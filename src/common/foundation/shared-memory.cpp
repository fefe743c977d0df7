#include "common/foundation/shared-memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "common/foundation/log-message.h"
#include "common/foundation/runtime-object-file.h"
#include "common/foundation/runtime-places.h"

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
