#include "gui/capture/x11-image-reader.h"

#include <cstring>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"

namespace {

constexpr size_t kScratchStep = 4u << 20;

}  // namespace

X11ImageReader::X11ImageReader(X11Connection& x, X11Transport transport)
    : x_(x), transport_(transport) {
  if (!x_.Extensions().shm) transport_ = X11Transport::kPlainGetImage;
}

X11ImageReader::~X11ImageReader() {
  DetachAll();
  ReleaseScratch();
}

void X11ImageReader::AttachSegment(uint8_t* memory, uint64_t size, int fd) {
  if (attached_.count(memory)) return;
  Attached entry;
  entry.size = size;
  if (transport_ == X11Transport::kAuto && x_.Extensions().shm_fd && fd >= 0) {
    // xcb closes the descriptor it sends; the segment keeps its own.
    const int sent = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (sent >= 0) {
      entry.seg = xcb_generate_id(x_.Get());
      xcb_void_cookie_t cookie = xcb_shm_attach_fd_checked(x_.Get(), entry.seg, sent, 0);
      XcbReply<xcb_generic_error_t> error(xcb_request_check(x_.Get(), cookie));
      entry.usable = !error;
      if (error) {
        VLOG(kLogWarning) << "X11ImageReader: the X server refused the frame segment (error "
                          << static_cast<int>(error->error_code) << "); frames are copied";
      }
    }
  }
  attached_[memory] = entry;
}

void X11ImageReader::DetachSegment(const uint8_t* memory) {
  auto found = attached_.find(memory);
  if (found == attached_.end()) return;
  if (found->second.usable) {
    // Checked, so that the server has let go of the memory before its owner unmaps it.
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(x_.Get(), xcb_shm_detach_checked(x_.Get(), found->second.seg)));
  }
  attached_.erase(found);
}

void X11ImageReader::DetachAll() {
  while (!attached_.empty()) DetachSegment(attached_.begin()->first);
}

void X11ImageReader::ReleaseScratch() {
  if (scratch_) {
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(x_.Get(), xcb_shm_detach_checked(x_.Get(), scratchSeg_)));
    if (scratchSysV_) {
      shmdt(scratch_);
    } else {
      munmap(scratch_, scratchSize_);
    }
  }
  scratch_ = nullptr;
  scratchSize_ = 0;
  plain_.reset();
  plainSize_ = 0;
}

bool X11ImageReader::EnsureScratch(size_t bytes) {
  if (transport_ == X11Transport::kPlainGetImage) return false;
  if (scratch_ && scratchSize_ >= bytes) return true;
  ReleaseScratch();
  const size_t size = (bytes + kScratchStep - 1) / kScratchStep * kScratchStep;
  const xcb_shm_seg_t seg = xcb_generate_id(x_.Get());
  if (transport_ == X11Transport::kAuto && x_.Extensions().shm_fd) {
    const int fd = memfd_create("velnor-capture-scratch", MFD_CLOEXEC);
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0) {
      void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (memory != MAP_FAILED) {
        // xcb takes the descriptor and closes it once sent.
        XcbReply<xcb_generic_error_t> error(
            xcb_request_check(x_.Get(), xcb_shm_attach_fd_checked(x_.Get(), seg, fd, 0)));
        if (!error) {
          scratch_ = static_cast<uint8_t*>(memory);
          scratchSize_ = size;
          scratchSeg_ = seg;
          scratchSysV_ = false;
          return true;
        }
        munmap(memory, size);
      } else {
        close(fd);
      }
    } else if (fd >= 0) {
      close(fd);
    }
  }
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) {
    VLOG(kLogError) << "X11ImageReader: no shared memory of " << size << " bytes";
    return false;
  }
  void* memory = shmat(id, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  XcbReply<xcb_generic_error_t> error(
      xcb_request_check(x_.Get(), xcb_shm_attach_checked(x_.Get(), seg, static_cast<uint32_t>(id), 0)));
  // Both sides hold it now (or the server refused): it goes away with the last detach.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    shmdt(memory);
    VLOG(kLogError) << "X11ImageReader: the X server cannot attach shared memory";
    return false;
  }
  scratch_ = static_cast<uint8_t*>(memory);
  scratchSize_ = size;
  scratchSeg_ = seg;
  scratchSysV_ = true;
  return true;
}

const X11ImageReader::Attached* X11ImageReader::AttachmentFor(const uint8_t* memory,
                                                              size_t bytes,
                                                              uint32_t* offset) const {
  for (const auto& [base, entry] : attached_) {
    if (!entry.usable || memory < base) continue;
    const uint64_t at = static_cast<uint64_t>(memory - base);
    if (at + bytes <= entry.size && at <= UINT32_MAX) {
      *offset = static_cast<uint32_t>(at);
      return &entry;
    }
  }
  return nullptr;
}

bool X11ImageReader::ShmRead(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t w,
                             uint16_t h, xcb_shm_seg_t seg, uint32_t offset) {
  xcb_generic_error_t* raw = nullptr;
  XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
      x_.Get(),
      xcb_shm_get_image(x_.Get(), drawable, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, offset),
      &raw));
  XcbReply<xcb_generic_error_t> error(raw);
  if (!reply) {
    VLOG(kLogError) << "X11ImageReader: GetImage of " << w << "x" << h << " at " << x << ","
                    << y << " failed (error " << (error ? error->error_code : 0) << ")";
    return false;
  }
  return true;
}

bool X11ImageReader::Read(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t w, uint16_t h,
                          uint8_t* destination, size_t stride) {
  const size_t row = static_cast<size_t>(w) * 4;
  const size_t bytes = row * h;
  uint32_t offset = 0;
  if (stride == row) {
    if (const Attached* entry = AttachmentFor(destination, bytes, &offset)) {
      if (ShmRead(drawable, x, y, w, h, entry->seg, offset)) return true;
      // The server refuses a segment whose file was cut under its mapping, for good: it is
      // attached afresh on the next grab.
      DetachSegment(destination - offset);
      return false;
    }
  }
  const uint8_t* pixels = ReadToScratch(drawable, x, y, w, h);
  if (!pixels) return false;
  for (uint16_t r = 0; r < h; ++r) {
    std::memcpy(destination + stride * r, pixels + row * r, row);
  }
  return true;
}

const uint8_t* X11ImageReader::ReadToScratch(xcb_drawable_t drawable, int16_t x, int16_t y,
                                             uint16_t w, uint16_t h) {
  const size_t bytes = static_cast<size_t>(w) * 4 * h;
  if (EnsureScratch(bytes)) {
    return ShmRead(drawable, x, y, w, h, scratchSeg_, 0) ? scratch_ : nullptr;
  }
  xcb_generic_error_t* raw = nullptr;
  XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      x_.Get(), xcb_get_image(x_.Get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, w, h, ~0u),
      &raw));
  XcbReply<xcb_generic_error_t> error(raw);
  if (!reply || static_cast<size_t>(xcb_get_image_data_length(reply.get())) < bytes) {
    VLOG(kLogError) << "X11ImageReader: GetImage of " << w << "x" << h << " failed";
    return nullptr;
  }
  if (plainSize_ < bytes) {
    plain_.reset(new uint8_t[bytes]);
    plainSize_ = bytes;
  }
  std::memcpy(plain_.get(), xcb_get_image_data(reply.get()), bytes);
  return plain_.get();
}
