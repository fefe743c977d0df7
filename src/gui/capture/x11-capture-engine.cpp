/*
 * Each grab turns a shared desktop area or a covered window into 32-bit pixels in the caller's
 * segment. Grab compares the request with the stored key and reconfigures on a difference, then
 * reads the pixels, blends the cursor and scales the result. These steps share the connection, the
 * reader, the watch and the monitor origin, so mutex_ is held for the whole grab. Init has to
 * succeed before Grab delivers a picture, and after StopGrab the next capture attaches its segment
 * again. The static cursor queries use the shared connection and need no engine.
 */
#include "gui/capture/x11-capture-engine.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"
#include "gui/capture/frame-scaling.h"
#include "gui/capture/grab-protocol.h"
#include "gui/capture/x11-desktop-watch.h"
#include "gui/capture/x11-image-reader.h"

namespace {

// Guards engine and engineHolds below. It is separate from each instance's mutex_, so taking or
// dropping a hold does not wait for a running grab unless the last hold is dropped by mistake
// during one.
std::mutex engineMutex;
X11CaptureEngine* engine = nullptr;
int engineHolds = 0;
std::atomic<X11Transport> transportChoice{X11Transport::kAuto};

// Frames are copied as they lie in the server: 32 bits a pixel, blue in the lowest byte.
bool ScreenIsBgrx(X11Connection& x) {
  const xcb_setup_t* setup = xcb_get_setup(x.Get());
  xcb_screen_t* screen = x.Screen();
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  if (screen->root_depth != 24 && screen->root_depth != 32) return false;
  bool bpp32 = false;
  // The depth alone does not settle the storage size: a depth of 24 can be stored in 24 or in 32
  // bits a pixel, and only 32 gives the four-byte step that the copies below count on.
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == screen->root_depth) bpp32 = f.data->bits_per_pixel == 32;
  }
  if (!bpp32) return false;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    // The channel masks belong to the visual, so the root's own visual is looked up among all
    // depths. If it is not found, the screen is refused.
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) {
        return v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 &&
               v.data->blue_mask == 0xFF;
      }
    }
  }
  return false;
}

// Adds the lowest bit, so 1365 becomes 1366 and 1366 stays as it is.
int32_t RoundUpEven(int32_t value) { return value + (value & 1); }

}  // namespace

// Resources of a static library are pulled in by name, from the global namespace.
static void InitCaptureResources() { Q_INIT_RESOURCE(capture); }

// Creation does not connect to the X server; that is left to Init. Each Acquire has to be matched
// by one Release, or the count does not get back to the deleting case.
X11CaptureEngine* X11CaptureEngine::Acquire() {
  std::lock_guard<std::mutex> lock(engineMutex);
  if (!engine) engine = new X11CaptureEngine();
  ++engineHolds;
  return engine;
}

void X11CaptureEngine::Release() {
  std::lock_guard<std::mutex> lock(engineMutex);
  if (!engine) return;
  // The deletion happens under engineMutex, so a concurrent Acquire gets either the live engine or
  // a new one. With two holds the first Release only lowers the count to 1.
  if (engineHolds == 1) {
    delete engine;
    engine = nullptr;
    engineHolds = 0;
  } else {
    --engineHolds;
  }
}

void X11CaptureEngine::SetTransport(X11Transport transport) { transportChoice.store(transport); }

X11Transport X11CaptureEngine::Transport() { return transportChoice.load(); }

X11CaptureEngine::X11CaptureEngine() { VLOG(kLogVerbose) << "X11CaptureEngine: create"; }

X11CaptureEngine::~X11CaptureEngine() {
  VLOG(kLogVerbose) << "X11CaptureEngine: destroy";
  // The reader detaches its segments through the connection: it goes first.
  watch_.reset();
  reader_.reset();
  x_.reset();
}

bool X11CaptureEngine::Init() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The flag is set as the last step of a successful run, so a failed Init can be tried again and
  // a repeated one costs nothing.
  if (initialised_) return true;
  x_ = X11Connection::Open();
  if (!x_) return false;
  if (!ScreenIsBgrx(*x_)) {
    VLOG(kLogError) << "X11CaptureEngine: the screen's pixels are not 32-bit BGRX (depth "
                    << static_cast<int>(x_->Screen()->root_depth) << ")";
    x_.reset();
    return false;
  }
  // The transport is fixed here for the reader's life; a later SetTransport does not reach it.
  reader_ = std::make_unique<X11ImageReader>(*x_, transportChoice.load());
  watch_ = std::make_unique<X11DesktopWatch>(*x_);
  if (x_->Extensions().composite) {
    // Automatic redirection keeps every top-level window's picture in a pixmap of its own (a
    // covered window, what lies under an excluded one) and leaves the screen as it was.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        x_->Get(), xcb_composite_redirect_subwindows_checked(x_->Get(), x_->Root(),
                                                             XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    redirected_ = !error;
  }
  if (!redirected_) {
    VLOG(kLogWarning) << "X11CaptureEngine: no Composite redirection; covered windows are read "
                         "from the screen";
  }
  if (!x_->Extensions().xfixes) {
    VLOG(kLogWarning) << "X11CaptureEngine: no XFixes; frames carry no cursor";
  }

  // Registration has to come before the first ":/" path is opened, or the picture would not be
  // found.
  InitCaptureResources();
  // Four bytes a pixel leave no padding between rows (1280 * 4 = 5120 bytes each), which lets Grab
  // copy the whole picture in one piece.
  placeholder_ = QImage(":/control/no_source_available").convertToFormat(QImage::Format_ARGB32);
  // A failed load gives a null image of width 0, so it is caught by the same test as a picture of
  // another size.
  if (placeholder_.width() != kPlaceholderWidth || placeholder_.height() != kPlaceholderHeight) {
    VLOG(kLogError) << "X11CaptureEngine: the placeholder picture is missing; a plain one is used";
    placeholder_ = QImage(kPlaceholderWidth, kPlaceholderHeight, QImage::Format_ARGB32);
    placeholder_.fill(QColor(38, 42, 48));
  }
  configured_ = false;
  VLOG(kLogInfo) << "X11CaptureEngine: initialised (MIT-SHM " << x_->Extensions().shm
                 << ", descriptor passing " << x_->Extensions().shm_fd << ", Composite "
                 << redirected_ << ", XFixes " << x_->Extensions().xfixes << ")";
  initialised_ = true;
  return true;
}

// The connection, the redirection and the placeholder stay, so capture can resume without another
// Init. Clearing configured_ is what makes the next grab attach its segment and listen again.
void X11CaptureEngine::StopGrab() {
  std::lock_guard<std::mutex> lock(mutex_);
  Watch(false);
  if (reader_) {
    reader_->DetachAll();
    reader_->ReleaseScratch();
  }
  configured_ = false;
  configuredSegment_ = nullptr;
}

void X11CaptureEngine::ForgetSegment(const uint8_t* memory) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reader_) reader_->DetachSegment(memory);
  // Another segment may be forgotten while this one is in use; only the loss of the configured one
  // ends the configuration.
  if (configuredSegment_ == memory) {
    configured_ = false;
    configuredSegment_ = nullptr;
    Watch(false);
  }
}

void X11CaptureEngine::Watch(bool on) {
  // Does nothing before Init has opened the connection, which lets StopGrab run on an engine that
  // was not initialised. A repeated call with the same value is dropped too.
  if (!x_ || on == watching_) return;
  watching_ = on;
  watch_->Listen(on);
  // xcb only buffers requests, so without the flush a change of the event selection could wait
  // until some later request is sent.
  xcb_flush(x_->Get());
}

void X11CaptureEngine::TakeEvents() {
  // Errors of unchecked requests arrive here too; nobody else reads this connection.
  while (xcb_generic_event_t* event = xcb_poll_for_event(x_->Get())) {
    watch_->HandleEvent(*event);
    free(event);
  }
}

// Runs inside Grab with mutex_ held. A broken connection is noticed here, and as configured_ is
// then cleared by the caller, the next grab tries again.
bool X11CaptureEngine::Configure(const SharableResourceDescription&, const FrameSegment& segment) {
  if (!x_ || x_->HasError()) return false;
  reader_->AttachSegment(segment.memory, segment.size, segment.fd);
  Watch(true);
  configuredSegment_ = segment.memory;
  configured_ = true;
  return true;
}

GrabFrameReply X11CaptureEngine::Grab(const SharableResourceDescription& d,
                                      const FrameSegment& segment, bool drawCursor,
                                      bool fullResolution, bool sourceUnavailable) {
  GrabFrameReply frame;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!initialised_ || !segment.memory) return frame;
  // This branch comes before the key is compared, so a placeholder frame sends no request to the X
  // server and leaves the configuration alone. It needs 5120 * 720 = 3,686,400 bytes; in a smaller
  // segment the size is still reported, but ok is not set.
  if (sourceUnavailable) {
    const uint64_t bytes = static_cast<uint64_t>(placeholder_.bytesPerLine()) *
                           static_cast<uint64_t>(placeholder_.height());
    frame.fourcc = kFourccArgb;
    frame.width = placeholder_.width();
    frame.height = placeholder_.height();
    if (bytes > segment.size) return frame;
    std::memcpy(segment.memory, placeholder_.constBits(), bytes);
    frame.ok = 1;
    return frame;
  }

  // Zero selects the screen path. A window that is not covered is therefore read as a rectangle of
  // the screen, and only a covered one goes through its pixmap.
  const int64_t window = d.kind == ResourceKind::kWindow && d.is_covered ? d.handle : 0;
  const bool windowChanged = window != captureWindow_;
  captureWindow_ = window;
  // A segment at another address has to be attached even when the area is the same, and a switch
  // between the screen and a window reconfigures as well.
  if (!configured_ || windowChanged || configuredSegment_ != segment.memory ||
      d.width != keyWidth_ || d.height != keyHeight_ || d.left != keyLeft_ ||
      d.top != keyTop_ || d.screen_index != keyScreen_) {
    keyWidth_ = d.width;
    keyHeight_ = d.height;
    keyLeft_ = d.left;
    keyTop_ = d.top;
    keyScreen_ = d.screen_index;
    if (!Configure(d, segment)) {
      configured_ = false;
      VLOG(kLogError) << "X11CaptureEngine: Unable to initialize the grabber successfully";
      return frame;
    }
  }

  frame.fourcc = kFourccArgb;
  const int32_t w = RoundUpEven(d.width);
  const int32_t h = RoundUpEven(d.height);
  frame.width = w;
  frame.height = h;
  // This has to precede the size check below: a negative side cast to 64 unsigned bits would turn
  // into a huge number.
  if (w <= 0 || h <= 0) {
    VLOG(kLogError) << "X11CaptureEngine: nothing to capture in " << d.width << "x" << d.height;
    return frame;
  }
  // Sizes in 64 bits: a frame that does not fit is refused before anything is written.
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4 > segment.size) {
    VLOG(kLogError) << "X11CaptureEngine: a frame of " << w << "x" << h
                    << " does not fit the segment of " << segment.size << " bytes";
    return frame;
  }
  // The origin is taken anew for each frame, because the primary monitor can move while a share
  // runs. It must be set before the capture functions and DrawCursor, which all convert with it.
  std::shared_ptr<X11MonitorWatch> monitors = X11MonitorWatch::Shared();
  X11MonitorLayout layout;
  if (!monitors || !monitors->Layout(&layout)) {
    VLOG(kLogError) << "X11CaptureEngine: the monitors cannot be read";
    return frame;
  }
  originX_ = layout.originX();
  originY_ = layout.originY();

  // The pointer's position is the one thing asked on every frame; it travels with the image
  // request, and its reply is there when the image's is.
  xcb_connection_t* c = x_->Get();
  std::optional<xcb_query_pointer_cookie_t> pointer;
  if (drawCursor && x_->Extensions().xfixes) pointer = xcb_query_pointer(c, x_->Root());

  // These start values describe the screen path, where the frame is exactly the rounded area.
  // CaptureWindow replaces them when it had to crop, and the cursor and scaling steps below work
  // with the result.
  int32_t frameWidth = w, frameHeight = h, originX = d.left, originY = d.top;
  const bool ok = window ? CaptureWindow(d, w, h, segment, &frameWidth, &frameHeight, &originX,
                                         &originY)
                         : CaptureScreenRect(d, w, h, segment);
  if (!ok) {
    // A reply that is neither fetched nor discarded would stay in xcb's memory, one for each
    // failed frame.
    if (pointer) xcb_discard_reply(c, pointer->sequence);
    return frame;
  }
  if (pointer) {
    XcbReply<xcb_query_pointer_reply_t> position(xcb_query_pointer_reply(c, *pointer, nullptr));
    // Events that came before the image are all in now: a changed cursor is read again.
    TakeEvents();
    if (position && position->same_screen && watch_->RefreshCursor()) {
      // The cursor is drawn before scaling, so it shrinks or grows together with the picture.
      DrawCursor(position->root_x, position->root_y, segment.memory, frameWidth, frameHeight,
                 originX, originY);
    } else {
      VLOG(kLogError) << "X11CaptureEngine: GetCursorImage failed, cursor incrustation will be "
                         "disabled for this frame.";
    }
  }
  // Needed here as well because a frame without a cursor skips the call above, and the scale
  // factor is kept from these events.
  TakeEvents();
  const double factor = watch_->ScaleFactor(fullResolution);

  int outWidth = frameWidth, outHeight = frameHeight;
  ComputeScaledFrameSize(frameWidth, frameHeight, &outWidth, &outHeight, factor);
  frame.width = outWidth;
  frame.height = outHeight;
  if (outWidth != frameWidth || outHeight != frameHeight) {
    const size_t bytes = static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight) * 4;
    // The buffer only grows, so frames of a steady size do not allocate again.
    if (scaling_.size() < bytes) scaling_.resize(bytes);
    // Scaling goes through a second buffer because the source pixels are still being read. A
    // result of 960x540 is then copied back as 960 * 540 * 4 = 2,073,600 packed bytes from the
    // segment's start.
    ScaleArgbFrame(segment.memory, frameWidth * 4, frameWidth, frameHeight,
                   scaling_.data(), outWidth, outHeight);
    std::memcpy(segment.memory, scaling_.data(), bytes);
  }
  frame.ok = 1;
  return frame;
}

bool X11CaptureEngine::CaptureScreenRect(const SharableResourceDescription& d, int32_t w,
                                         int32_t h, const FrameSegment& segment) {
  // The even-sided frame may reach one pixel past the screen; only what exists is read, the
  // rest keeps what the segment held.
  const int32_t rootWidth = x_->Screen()->width_in_pixels;
  const int32_t rootHeight = x_->Screen()->height_in_pixels;
  // From desktop to root pixels: with the primary monitor at root x 1920, a left edge of -100
  // gives 1820.
  const int32_t x0 = d.left + originX_;
  const int32_t y0 = d.top + originY_;
  const int32_t left = std::max(x0, 0);
  const int32_t top = std::max(y0, 0);
  // With x0 = -10 and w = 100, left is 0 and right is 90. That makes cw 90 and later dx 10: ten
  // columns of the frame have no screen behind them.
  const int32_t right = std::min(x0 + w, rootWidth);
  const int32_t bottom = std::min(y0 + h, rootHeight);
  if (right <= left || bottom <= top) {
    VLOG(kLogError) << "X11CaptureEngine: the area " << d.left << "," << d.top << " "
                    << d.width << "x" << d.height << " lies off the screen";
    return false;
  }
  const int32_t cw = right - left;
  const int32_t ch = bottom - top;
  const size_t stride = static_cast<size_t>(w) * 4;
  uint8_t* frame = segment.memory;
  if (!reader_->Read(x_->Root(), static_cast<int16_t>(left), static_cast<int16_t>(top),
                     static_cast<uint16_t>(cw), static_cast<uint16_t>(ch), frame,
                     static_cast<size_t>(cw) * 4)) {
    return false;
  }
  const size_t dx = static_cast<size_t>(left - x0);
  const size_t dy = static_cast<size_t>(top - y0);
  // When nothing was clipped on the left, the top or the right, the packed rows already lie at the
  // frame's stride and are left alone.
  if (cw != w || dx != 0 || dy != 0) {
    // Rows were read packed; spread them to the frame's stride, last row first.
    for (int32_t r = ch - 1; r >= 0; --r) {
      // Each row moves towards the end, so starting with the last one keeps rows that are not
      // moved yet intact. In the example above with dy = 0, row 1 goes from byte 360 to 400 + 40 =
      // 440, which overlaps its old place and needs memmove.
      std::memmove(frame + (dy + static_cast<size_t>(r)) * stride + dx * 4,
                   frame + static_cast<size_t>(r) * static_cast<size_t>(cw) * 4,
                   static_cast<size_t>(cw) * 4);
    }
  }
  // Every window event that came before the image is in now; the windows are read again only
  // when one of them changed what the tracker knows.
  TakeEvents();
  watch_->Windows().Refresh();
  // The rectangle and the pointer must name the same pixel: the clipped corner in root pixels, and
  // its place in the frame after the rows were spread.
  PaintOverExcludedWindows(*x_, *reader_, redirected_, watch_->Windows(),
                           RootRect{left, top, cw, ch}, frame + dy * stride + dx * 4, stride);
  return true;
}

// Reads the whole top-level window's picture into the segment, then crops it there to the shared
// area. On success the outputs hold the cropped size and the desktop position of the first pixel,
// which DrawCursor needs to place the pointer.
bool X11CaptureEngine::CaptureWindow(const SharableResourceDescription& d, int32_t w, int32_t h,
                                     const FrameSegment& segment, int32_t* frameWidth,
                                     int32_t* frameHeight, int32_t* originX, int32_t* originY) {
  xcb_connection_t* c = x_->Get();
  const auto client = static_cast<xcb_window_t>(d.handle);
  // The redirection covers the root's direct children only. A client window often sits inside a
  // window manager's frame, and then the frame is the one that has the pixmap.
  const xcb_window_t top = TopLevelAncestor(*x_, client);
  if (top == XCB_NONE || top == x_->Root()) {
    VLOG(kLogError) << "X11CaptureEngine: the shared window " << d.handle << " is gone";
    return false;
  }
  // The parent is the root, so x and y are root pixels of the outer corner, while width and height
  // leave the border out.
  XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
  if (!g || (g->depth != 24 && g->depth != 32)) {
    VLOG(kLogError) << "X11CaptureEngine: the shared window cannot be read as 32-bit pixels";
    return false;
  }
  // The pixmap pictures the whole top-level window, border included, from its outer corner.
  const int32_t pictureWidth = g->width + 2 * g->border_width;
  const int32_t pictureHeight = g->height + 2 * g->border_width;
  // Brought into desktop pixels, so it can be compared with the shared area's left and top.
  const int32_t windowLeft = g->x - originX_;
  const int32_t windowTop = g->y - originY_;
  // The uncropped picture has to fit, even if the final frame is much smaller. A 1000x800 window
  // with a border of 2 needs 1004 * 804 * 4 = 3,228,864 bytes.
  if (static_cast<uint64_t>(pictureWidth) * static_cast<uint64_t>(pictureHeight) * 4 >
      segment.size) {
    VLOG(kLogError) << "X11CaptureEngine: the window picture of " << pictureWidth << "x"
                    << pictureHeight << " does not fit the segment";
    return false;
  }
  // The pixmap is named again for each frame because Composite gives a window a new one when it is
  // resized or mapped; a name kept from before would show the old picture.
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  XcbReply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top, pixmap)));
  if (error) {
    VLOG(kLogError) << "X11CaptureEngine: the shared window has no pixmap (error "
                    << static_cast<int>(error->error_code) << ")";
    return false;
  }
  const bool read = reader_->Read(pixmap, 0, 0, static_cast<uint16_t>(pictureWidth),
                                  static_cast<uint16_t>(pictureHeight), segment.memory,
                                  static_cast<size_t>(pictureWidth) * 4);
  // Freed before the result is looked at, so a failed read leaks nothing. This drops only our name
  // for the pixmap; the window keeps its picture.
  xcb_free_pixmap(c, pixmap);
  if (!read) return false;

  // Offset of the shared area inside the picture: a window at desktop x 100 with an area starting
  // at 108 gives 8. An area that starts before the window gives 0.
  const int32_t cx = std::max(0, d.left - windowLeft);
  const int32_t cy = std::max(0, d.top - windowTop);
  // Rounds down to even, since there are no pixels beyond the picture to round up to: 805 - 30 =
  // 775 becomes 774. An area past the picture gives a negative number, which the test below
  // refuses.
  const int32_t availableWidth = (pictureWidth - cx) & ~1;
  const int32_t availableHeight = (pictureHeight - cy) & ~1;
  const int32_t croppedWidth = std::min(w, availableWidth);
  const int32_t croppedHeight = std::min(h, availableHeight);
  if (croppedWidth <= 0 || croppedHeight <= 0) {
    VLOG(kLogError) << "X11CaptureEngine: can't translate frame grabbed from the window pixmap, "
                       "cropped_buffer_width="
                    << croppedWidth << ", cropped_buffer_height=" << croppedHeight;
    return false;
  }
  // Crop in place: every row moves towards the start, so a forward copy is safe.
  uint8_t* frame = segment.memory;
  const size_t sourceStride = static_cast<size_t>(pictureWidth) * 4;
  const size_t row = static_cast<size_t>(croppedWidth) * 4;
  for (int32_t r = 0; r < croppedHeight; ++r) {
    std::memmove(frame + row * static_cast<size_t>(r),
                 frame + sourceStride * static_cast<size_t>(cy + r) + static_cast<size_t>(cx) * 4,
                 row);
  }
  *frameWidth = croppedWidth;
  *frameHeight = croppedHeight;
  *originX = windowLeft + cx;
  *originY = windowTop + cy;
  return true;
}

// Takes the pointer in root pixels and needs a successful RefreshCursor before it. With the
// pointer at 2000, a hotspot of 4 and a monitor origin of 1920, left is 76; in a frame that starts
// at desktop x 50 the cursor begins at column 26.
void X11CaptureEngine::DrawCursor(int32_t pointerX, int32_t pointerY, uint8_t* frame,
                                  int32_t frameWidth, int32_t frameHeight, int32_t originX,
                                  int32_t originY) {
  const X11CursorCache& cursor = watch_->Cursor();
  const int32_t left = pointerX - cursor.hotX - originX_;
  const int32_t top = pointerY - cursor.hotY - originY_;
  BlendCursor(cursor.pixels.data(), cursor.width, cursor.height, left - originX, top - originY,
              frame, frameWidth, frameHeight);
}

// On failure the three outputs keep their old values.
bool X11CaptureEngine::CursorImage(QImage* image, int32_t* hotspotX, int32_t* hotspotY) {
  X11CursorPicture cursor;
  if (!CurrentCursor(&cursor)) return false;
  *image = std::move(cursor.image);
  *hotspotX = cursor.hotspotX;
  *hotspotY = cursor.hotspotY;
  return true;
}

// Asks the server on each call instead of using the watch's cache, and touches no engine state, so
// neither a hold nor mutex_ is needed.
bool X11CaptureEngine::CurrentCursor(X11CursorPicture* picture) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || !x->Extensions().xfixes) return false;
  XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor(xcb_xfixes_get_cursor_image_reply(
      x->Get(), xcb_xfixes_get_cursor_image(x->Get()), nullptr));
  if (!cursor || cursor->width == 0 || cursor->height == 0) return false;
  // Checked before the copy, which would otherwise read past the end of a short reply.
  if (xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get()) <
      cursor->width * cursor->height) {
    return false;
  }
  // XFixes delivers colours already multiplied by alpha. Labelling them so lets the conversion
  // below undo it; read as plain ARGB, soft edges would come out too dark.
  QImage premultiplied(cursor->width, cursor->height, QImage::Format_ARGB32_Premultiplied);
  const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
  for (int r = 0; r < cursor->height; ++r) {
    std::memcpy(premultiplied.scanLine(r), pixels + r * cursor->width,
                static_cast<size_t>(cursor->width) * 4);
  }
  picture->image = premultiplied.convertToFormat(QImage::Format_ARGB32);
  picture->hotspotX = cursor->xhot;
  picture->hotspotY = cursor->yhot;
  picture->serial = cursor->cursor_serial;
  picture->x = cursor->x;
  picture->y = cursor->y;
  return true;
}
