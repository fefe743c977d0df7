#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include <xcb/shm.h>
#include <xcb/xcb.h>

class X11Connection;

// How pixels travel from the X server: MIT-SHM into a segment passed by file descriptor (the
// frame segment itself: no copy), else MIT-SHM into a scratch segment and a copy, else plain
// GetImage replies and a copy.
enum class X11Transport {
  kAuto,
  kScratchCopy,    // never attach the frame segment; System V scratch
  kPlainGetImage,  // no MIT-SHM at all
};

// Reads rectangles of drawables (the root, window pixmaps) as 32-bit pixels. Not thread-safe:
// its owner serialises it.
class X11ImageReader {
 public:
  X11ImageReader(X11Connection& x, X11Transport transport);
  ~X11ImageReader();
  X11ImageReader(const X11ImageReader&) = delete;
  X11ImageReader& operator=(const X11ImageReader&) = delete;

  // Makes the server write straight into this mapped segment (when the transport allows).
  // `fd` stays ours. Attaching the same memory again does nothing.
  void AttachSegment(uint8_t* memory, uint64_t size, int fd);
  void DetachSegment(const uint8_t* memory);
  void DetachAll();
  void ReleaseScratch();

  // Reads w x h pixels at (x, y) of `drawable` into `destination`, rows `stride` bytes apart.
  // The rectangle must lie inside the drawable. False (logged) when the server refuses.
  bool Read(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t w, uint16_t h,
            uint8_t* destination, size_t stride);
  // Reads into the reader's own memory, rows w * 4 bytes apart; null on failure.
  const uint8_t* ReadToScratch(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t w,
                               uint16_t h);

 private:
  struct Attached {
    uint64_t size = 0;
    xcb_shm_seg_t seg = 0;
    bool usable = false;
  };
  bool ShmRead(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t w, uint16_t h,
               xcb_shm_seg_t seg, uint32_t offset);
  bool EnsureScratch(size_t bytes);
  const Attached* AttachmentFor(const uint8_t* memory, size_t bytes, uint32_t* offset) const;

  X11Connection& x_;
  X11Transport transport_;
  std::map<const uint8_t*, Attached> attached_;
  // Scratch segment: a memfd passed to the server, or System V memory.
  uint8_t* scratch_ = nullptr;
  size_t scratchSize_ = 0;
  xcb_shm_seg_t scratchSeg_ = 0;
  bool scratchSysV_ = false;
  std::unique_ptr<uint8_t[]> plain_;  // without MIT-SHM
  size_t plainSize_ = 0;
};
