#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A named shared-memory segment: the file <runtime dir>/shm/NAME ("Global\NAME" at system level
// becomes shm/Global-NAME), mode 0600, mapped with mmap. The segment lives while a process holds
// it; the last holder to release it removes the file. Frames and large contents travel in
// segments, announced over the pipes.
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();  // releases what is still held
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the segment, or with `openOnly` only opens an existing one. The size is raised to a
  // multiple of 4. An existing segment smaller than that is refused (mapping it would fault).
  // False when already initialised.
  bool Init(const std::string& name, uint32_t size, bool systemLevel, bool openOnly);
  // Creates a segment that must be new: when a segment of that name is held by anyone, fails
  // with errno EEXIST without mapping or touching it, so nobody else's segment is ever written
  // into or read from. A leftover file that nobody holds (its maker died) is replaced.
  bool InitExclusive(const std::string& name, uint32_t size, bool systemLevel);

  // Maps the whole segment read-write; the address also becomes the view. Null when not
  // initialised or when mapping fails.
  void* Map();
  void Unmap();
  // Copy `size` bytes into or out of the segment at `offset` under a SegmentAccessGuard, mapping
  // it first when it is not: another process may cut the file short meanwhile. False when it
  // cannot be mapped, the bytes lie past its end, or the file was cut during the copy (the view
  // is then let go; a later call maps it again once the file has its size).
  bool Write(uint64_t offset, const void* bytes, uint64_t size);
  bool Read(uint64_t offset, void* bytes, uint64_t size);
  // The same guard around work done in place on the bytes at `offset` (a scaler writing into
  // the segment); `access` does not run when the range cannot be guarded.
  bool Access(uint64_t offset, uint64_t size, const std::function<void(uint8_t*)>& access);
  // Unmaps, closes and leaves the object not initialised; nothing when not initialised.
  void Release();

  bool IsInitialised() const { return initialised_; }
  bool OpenOnly() const { return openOnly_; }
  uint32_t Size() const { return size_; }
  void* View() const { return view_; }
  int Handle() const { return fd_; }  // the segment's file descriptor, -1 when none

 private:
  bool OpenSegment(const std::string& localName, bool create);

  int fd_ = -1;
  bool initialised_ = false;
  bool openOnly_ = false;
  uint32_t size_ = 0;
  void* view_ = nullptr;
  std::string path_;
};
