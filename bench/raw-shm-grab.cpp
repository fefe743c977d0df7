/*
 * Copies the whole root window into shared memory, one frame per Grab. The constructor connects,
 * maps a segment of the screen's size and attaches it to the server; ok_ is set only after that,
 * and Grab relies on it. The segment is reused, so each frame overwrites the last.
 */
#include "raw-shm-grab.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include <xcb/shm.h>
#include <xcb/xcb.h>

struct RawShmGrabLoop::State {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_shm_seg_t seg = 0;
  void* memory = nullptr;
  size_t size = 0;
};

RawShmGrabLoop::RawShmGrabLoop() : state_(new State) {
  State& s = *state_;
  s.c = xcb_connect(nullptr, nullptr);
  if (!s.c || xcb_connection_has_error(s.c)) return;
  s.screen = xcb_setup_roots_iterator(xcb_get_setup(s.c)).data;
  // Four bytes per pixel: 1920 x 1080 gives 8,294,400 bytes.
  s.size = static_cast<size_t>(s.screen->width_in_pixels) * s.screen->height_in_pixels * 4;
  const int fd = memfd_create("raw-shm-grab", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(s.size)) != 0) return;
  s.memory = mmap(nullptr, s.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // MAP_FAILED is not null, so it is replaced by null, which the destructor takes as nothing to
  // unmap.
  if (s.memory == MAP_FAILED) {
    s.memory = nullptr;
    close(fd);
    return;
  }
  s.seg = xcb_generate_id(s.c);
  // xcb sends the descriptor and closes it.
  xcb_generic_error_t* error = xcb_request_check(s.c, xcb_shm_attach_fd_checked(s.c, s.seg, fd, 0));
  ok_ = error == nullptr;
  free(error);
}

RawShmGrabLoop::~RawShmGrabLoop() {
  State& s = *state_;
  if (s.c) {
    if (ok_) free(xcb_request_check(s.c, xcb_shm_detach_checked(s.c, s.seg)));
    xcb_disconnect(s.c);
  }
  if (s.memory) munmap(s.memory, s.size);
  delete state_;
}

bool RawShmGrabLoop::Grab() {
  State& s = *state_;
  // The reply itself carries no pixels; they are in the segment, from offset 0, once it arrives.
  xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
      s.c,
      xcb_shm_get_image(s.c, s.screen->root, 0, 0, s.screen->width_in_pixels,
                        s.screen->height_in_pixels, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, s.seg, 0),
      nullptr);
  const bool ok = reply != nullptr;
  free(reply);
  return ok;
}
