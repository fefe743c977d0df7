#include "gui/capture/x11-push-capture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <xcb/damage.h>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"
#include "gui/capture/frame-scaling.h"
#include "gui/capture/x11-desktop-watch.h"
#include "gui/capture/x11-image-reader.h"

namespace {

// Notices parked while a grab holds the lock; past this many only "something changed" is kept.
constexpr size_t kParkedMaximum = 4096;
// The thread copies at most at a monitor's refresh rate; a grab copies whatever is newer.
constexpr std::chrono::microseconds kMinimumCopyInterval{16667};
// Past this the grabs count as paused, whatever their rate was.
constexpr std::chrono::milliseconds kGrabsPaused{100};

// Moves a running average of intervals an eighth of the way to `sample`; a pause counts as
// no longer than kGrabsPaused.
void Average(std::chrono::steady_clock::duration* average,
             std::chrono::steady_clock::duration sample) {
  const std::chrono::steady_clock::duration longest = kGrabsPaused;
  *average += (std::min(sample, longest) - *average) / 8;
}

bool Intersects(const xcb_rectangle_t& a, const RootRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

}  // namespace

X11PushCapture::X11PushCapture(std::mutex& stateMutex) : stateMutex_(stateMutex) {}

X11PushCapture::~X11PushCapture() { Stop(); }

bool X11PushCapture::ServerSupported(std::string* missing) {
  missing->clear();
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) {
    *missing = "an X server";
    return false;
  }
  const X11Extensions& e = x->Extensions();
  if (!e.damage) missing->append(" DAMAGE");
  if (!e.shm) missing->append(" MIT-SHM");
  if (!e.composite) missing->append(" Composite");
  return missing->empty();
}

bool X11PushCapture::Start(const PushCrop& crop, X11Transport transport, bool redirected) {
  Stop();
  x_ = X11Connection::Open();
  if (!x_) return false;
  const X11Extensions& e = x_->Extensions();
  if (!e.damage || !e.shm) {
    x_.reset();
    return false;
  }
  xcb_connection_t* c = x_->Get();
  reader_ = std::make_unique<X11ImageReader>(*x_, transport);
  watch_ = std::make_unique<X11DesktopWatch>(*x_);
  redirected_ = redirected;
  damageFirstEvent_ = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
  watch_->Listen(true);
  // The bounding box of what changed: a change outside the crop costs no copy.
  damage_ = xcb_generate_id(c);
  XcbReply<xcb_generic_error_t> error(xcb_request_check(
      c, xcb_damage_create_checked(c, damage_, x_->Root(),
                                   XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX)));
  if (error) {
    VLOG(kLogError) << "X11PushCapture: the X server refused a damage object (error "
                    << static_cast<int>(error->error_code) << ")";
    damage_ = 0;
    Stop();
    return false;
  }
  crop_ = crop;
  if (!AllocateBuffers() || !Copy()) {
    Stop();
    return false;
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    Stop();
    return false;
  }
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
  // Named before Start returns, so that the thread is known by its name from then on.
  SetThreadName(thread_.native_handle(), "PushCapture");
  return true;
}

void X11PushCapture::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    Wake();
    thread_.join();
  }
  if (wakeFd_ >= 0) close(wakeFd_);
  wakeFd_ = -1;
  {
    std::lock_guard<std::mutex> lock(parkedMutex_);
    for (xcb_generic_event_t* event : parked_) free(event);
    parked_.clear();
    parkedOverflow_ = false;
  }
  if (x_ && damage_ != 0) xcb_damage_destroy(x_->Get(), damage_);
  damage_ = 0;
  if (watch_) watch_->Listen(false);
  ReleaseBuffers();
  watch_.reset();
  reader_.reset();
  if (x_) xcb_flush(x_->Get());
  x_.reset();
  latest_ = -1;
  next_ = 0;
  dirty_ = false;
  bufferCopies_[0] = bufferCopies_[1] = 0;
  frame_ = nullptr;
  frameCopy_ = 0;
  painted_.clear();
}

void X11PushCapture::Wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  // A full counter already wakes the thread.
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof(one));
}

bool X11PushCapture::AllocateBuffers() {
  ReleaseBuffers();
  const size_t one = static_cast<size_t>(crop_.frameWidth) * crop_.frameHeight * 4;
  if (one == 0) return false;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = (2 * one + page - 1) / page * page;
  const int fd = memfd_create("velnor-push-capture", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (fd >= 0) close(fd);
    VLOG(kLogError) << "GrabberPushCapture: creation of the staging textures failed";
    return false;
  }
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    VLOG(kLogError) << "GrabberPushCapture: creation of the staging textures failed";
    return false;
  }
  // A fresh memfd is zero: the parts of an even-sided frame past the screen stay black.
  buffers_ = static_cast<uint8_t*>(memory);
  buffersSize_ = size;
  buffersFd_ = fd;
  reader_->AttachSegment(buffers_, buffersSize_, buffersFd_);
  latest_ = -1;
  next_ = 0;
  return true;
}

void X11PushCapture::ReleaseBuffers() {
  if (!buffers_) return;
  // The server lets go of the memory before it is unmapped.
  if (reader_) reader_->DetachSegment(buffers_);
  munmap(buffers_, buffersSize_);
  close(buffersFd_);
  buffers_ = nullptr;
  buffersSize_ = 0;
  buffersFd_ = -1;
  latest_ = -1;
}

bool X11PushCapture::Copy() {
  if (!buffers_ || !x_ || x_->HasError()) return false;
  const size_t stride = static_cast<size_t>(crop_.frameWidth) * 4;
  uint8_t* target = buffers_ + static_cast<size_t>(next_) * stride * crop_.frameHeight;
  const RootRect& r = crop_.readable;
  const size_t dx = static_cast<size_t>(r.x - crop_.frameX);
  const size_t dy = static_cast<size_t>(r.y - crop_.frameY);
  // Changes from here on raise a new notice.
  coveredSequence_ = xcb_damage_subtract(x_->Get(), damage_, XCB_NONE, XCB_NONE).sequence;
  if (!reader_->Read(x_->Root(), static_cast<int16_t>(r.x), static_cast<int16_t>(r.y),
                     static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height),
                     target + dy * stride + dx * 4, stride)) {
    return false;
  }
  bufferCopies_[next_] = ++copies_;
  latest_ = next_;
  next_ = 1 - next_;
  dirty_ = false;
  lastCopy_ = std::chrono::steady_clock::now();
  return true;
}

bool X11PushCapture::SetCrop(const PushCrop& crop) {
  if (crop == crop_) return true;
  const bool resized =
      crop.frameWidth != crop_.frameWidth || crop.frameHeight != crop_.frameHeight;
  crop_ = crop;
  // Nothing copied so far shows the new crop: the grab reads it.
  latest_ = -1;
  frameCopy_ = 0;
  dirty_ = true;
  if (resized) return AllocateBuffers();
  // What lay past the screen at the old place may be on it now, and the other way round.
  if (buffers_) std::memset(buffers_, 0, buffersSize_);
  return true;
}

void X11PushCapture::Run() {
  pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {xcb_get_file_descriptor(x_->Get()), POLLIN, 0}};
  while (!stopping_) {
    TakeEvents(false);
    if (x_->HasError()) {
      VLOG(kLogError) << "X11PushCapture: the X connection broke; the capture thread ends";
      return;
    }
    int timeout = -1;
    bool again = false;
    bool watchServer = true;
    // Never waits: a grab or a stop holds the lock, and the grab takes the parked notices.
    if (stateMutex_.try_lock()) {
      if (HasParked()) {
        ProcessParked();
        again = true;  // replies waited for in there may have brought events with them
      }
      const auto now = std::chrono::steady_clock::now();
      const auto sinceGrab = now - lastGrab_;
      // Grabs that come faster than changes read each change themselves: a copy here would
      // only be overtaken. The notices wait for the grabs; the thread looks again once they
      // pause.
      const auto looksAgain = sinceGrab < kMinimumCopyInterval ? kMinimumCopyInterval - sinceGrab
                              : sinceGrab < kGrabsPaused        ? kGrabsPaused - sinceGrab
                                                                : decltype(sinceGrab){};
      if (looksAgain.count() > 0 &&
          (sinceGrab < kMinimumCopyInterval || grabInterval_ * 2 < changeInterval_ * 3)) {
        watchServer = false;
        again = false;
        timeout = std::max(
            1, static_cast<int>(
                   std::chrono::ceil<std::chrono::milliseconds>(looksAgain).count()));
      } else if (dirty_) {
        const auto since = now - lastCopy_;
        if (since >= kMinimumCopyInterval) {
          Copy();
          again = true;
        } else {
          timeout = static_cast<int>(
              std::chrono::ceil<std::chrono::milliseconds>(kMinimumCopyInterval - since).count());
        }
      }
      stateMutex_.unlock();
    } else {
      // A grab holds the lock and takes the notices; a stop wakes the thread.
      watchServer = false;
      timeout = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(kMinimumCopyInterval).count());
    }
    if (again) continue;
    fds[0].revents = fds[1].revents = 0;
    sleepsUntilWoken_.store(timeout < 0, std::memory_order_relaxed);
    const int ready = poll(fds, watchServer ? 2 : 1, timeout);
    sleepsUntilWoken_.store(false, std::memory_order_relaxed);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof(count));
    }
  }
}

void X11PushCapture::TakeEvents(bool queuedOnly) {
  xcb_connection_t* c = x_->Get();
  // Held from taking to parking: a grab that drains the queue meanwhile would otherwise miss a
  // notice this thread holds in its hands, and frame a window where it no longer is. Neither
  // call waits.
  std::lock_guard<std::mutex> lock(parkedMutex_);
  while (xcb_generic_event_t* event =
             queuedOnly ? xcb_poll_for_queued_event(c) : xcb_poll_for_event(c)) {
    if (parked_.size() >= kParkedMaximum) {
      parkedOverflow_ = true;
      free(event);
    } else {
      parked_.push_back(event);
    }
  }
}

bool X11PushCapture::HasParked() {
  std::lock_guard<std::mutex> lock(parkedMutex_);
  return !parked_.empty() || parkedOverflow_;
}

void X11PushCapture::ProcessParked() {
  std::vector<xcb_generic_event_t*> events;
  bool overflow = false;
  {
    std::lock_guard<std::mutex> lock(parkedMutex_);
    events.swap(parked_);
    overflow = parkedOverflow_;
    parkedOverflow_ = false;
  }
  for (xcb_generic_event_t* event : events) {
    HandleEvent(*event);
    free(event);
  }
  if (overflow) {
    // Notices were lost: everything they could have said is read again.
    watch_->Invalidate();
    dirty_ = true;
  }
}

void X11PushCapture::HandleEvent(const xcb_generic_event_t& event) {
  const uint8_t type = event.response_type & 0x7F;
  if (type == damageFirstEvent_ + XCB_DAMAGE_NOTIFY) {
    // A notice sent before the server took the newest read's subtract is in that read.
    if (static_cast<int32_t>(event.full_sequence - coveredSequence_) < 0) return;
    const auto& e = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
    if (Intersects(e.area, crop_.readable) && !dirty_) {
      dirty_ = true;
      const auto now = std::chrono::steady_clock::now();
      Average(&changeInterval_, now - lastChange_);
      lastChange_ = now;
    }
    return;
  }
  watch_->HandleEvent(event);
}

bool X11PushCapture::ReadInto(uint8_t* frame) {
  const size_t stride = static_cast<size_t>(crop_.frameWidth) * 4;
  const RootRect& r = crop_.readable;
  const int32_t dx = r.x - crop_.frameX;
  const int32_t dy = r.y - crop_.frameY;
  // Changes from here on raise a new notice.
  coveredSequence_ = xcb_damage_subtract(x_->Get(), damage_, XCB_NONE, XCB_NONE).sequence;
  if (!reader_->Read(x_->Root(), static_cast<int16_t>(r.x), static_cast<int16_t>(r.y),
                     static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height),
                     frame + static_cast<size_t>(dy) * stride + static_cast<size_t>(dx) * 4,
                     stride)) {
    return false;
  }
  // What an even-sided frame has past the screen is black, never an older frame's pixels.
  for (int32_t row = 0; row < crop_.frameHeight; ++row) {
    uint8_t* line = frame + static_cast<size_t>(row) * stride;
    if (row < dy || row >= dy + r.height) {
      std::memset(line, 0, stride);
      continue;
    }
    std::memset(line, 0, static_cast<size_t>(dx) * 4);
    const size_t end = static_cast<size_t>(dx + r.width) * 4;
    std::memset(line + end, 0, stride - end);
  }
  dirty_ = false;
  frameCopy_ = ++copies_;
  ++fullReads_;
  return true;
}

bool X11PushCapture::RestorePainted(uint8_t* frame) {
  const size_t stride = static_cast<size_t>(crop_.frameWidth) * 4;
  for (const RootRect& p : painted_) {
    if (!reader_->Read(x_->Root(), static_cast<int16_t>(p.x), static_cast<int16_t>(p.y),
                       static_cast<uint16_t>(p.width), static_cast<uint16_t>(p.height),
                       frame + static_cast<size_t>(p.y - crop_.frameY) * stride +
                           static_cast<size_t>(p.x - crop_.frameX) * 4,
                       stride)) {
      return false;
    }
  }
  return true;
}

void X11PushCapture::NotePainted(int32_t x, int32_t y, int32_t width, int32_t height) {
  const RootRect& r = crop_.readable;
  const int32_t left = std::max(x, r.x);
  const int32_t top = std::max(y, r.y);
  const int32_t right = std::min(x + width, r.x + r.width);
  const int32_t bottom = std::min(y + height, r.y + r.height);
  if (right > left && bottom > top) painted_.push_back(RootRect{left, top, right - left, bottom - top});
}

void X11PushCapture::ForgetFrame(const uint8_t* frame) {
  if (reader_) reader_->DetachSegment(frame);
  if (frame_ == frame) frame_ = nullptr;
}

namespace {

std::atomic<uint64_t> answeredByFullRead{0};
std::atomic<uint64_t> answeredByBufferCopy{0};
std::atomic<uint64_t> answeredByPaintedOnly{0};

}  // namespace

X11PushCapture::Answers X11PushCapture::AnswersSoFar() {
  return {answeredByFullRead.load(), answeredByBufferCopy.load(), answeredByPaintedOnly.load()};
}

// The private windows painted over, then the pointer blended in (when `pointer` is given);
// both are noted as painted, to be restored before the next frame.
void X11PushCapture::DrawOverFrame(uint8_t* frame, int32_t w, int32_t h, size_t stride,
                                   const xcb_query_pointer_reply_t* pointer) {
  const RootRect& r = crop_.readable;
  uint8_t* readable = frame + static_cast<size_t>(r.y - crop_.frameY) * stride +
                      static_cast<size_t>(r.x - crop_.frameX) * 4;
  ExcludedWindowTracker& windows = watch_->Windows();
  windows.Refresh();
  if (windows.Any()) {
    for (const TrackedWindow& window : windows.Windows()) {
      if (window.excluded && window.mapped) {
        NotePainted(window.left, window.top, window.right - window.left,
                    window.bottom - window.top);
      }
    }
    PaintOverExcludedWindows(*x_, *reader_, redirected_, windows, r, readable, stride);
  }
  if (pointer && pointer->same_screen) {
    // Notices that came with the window reads are in too.
    TakeEvents(true);
    ProcessParked();
    if (watch_->RefreshCursor()) {
      const X11CursorCache& cursor = watch_->Cursor();
      const int32_t left = pointer->root_x - cursor.hotX;
      const int32_t top = pointer->root_y - cursor.hotY;
      NotePainted(left, top, cursor.width, cursor.height);
      BlendCursor(cursor.pixels.data(), cursor.width, cursor.height, left - crop_.frameX,
                  top - crop_.frameY, frame, w, h);
    }
  }
}

bool X11PushCapture::WriteFrame(const PushFrameRequest& request, int32_t* width,
                                int32_t* height) {
  if (!x_ || !request.frame) return false;
  const uint64_t readsBefore = fullReads_;
  bool bufferCopied = false;
  xcb_connection_t* c = x_->Get();
  const auto now = std::chrono::steady_clock::now();
  Average(&grabInterval_, now - lastGrab_);
  lastGrab_ = now;
  // The notices already here, without a round trip: a change known now is read in the same
  // batch as the pointer's question, as the basic engine does.
  TakeEvents(false);
  ProcessParked();
  const int32_t w = crop_.frameWidth;
  const int32_t h = crop_.frameHeight;
  const size_t stride = static_cast<size_t>(w) * 4;
  const size_t bytes = stride * static_cast<size_t>(h);
  if (bytes > request.capacity) {
    VLOG(kLogError) << "GrabberPushCapture: a frame of " << w << "x" << h
                    << " does not fit the segment of " << request.capacity << " bytes";
    Wake();
    return false;
  }
  uint8_t* frame = request.frame;
  reader_->AttachSegment(frame, request.capacity, request.fd);

  // One round trip: the pointer's position, and every notice the server sent before it is in.
  // What the frame needs by what is known before it goes in the same batch: a read of the crop
  // for a known change, else the rectangles painted over the frame's pixels; a change learnt
  // from the round trip costs a full read more.
  const bool withCursor = request.drawCursor && x_->Extensions().xfixes;
  const xcb_query_pointer_cookie_t pointerCookie = xcb_query_pointer(c, x_->Root());
  const bool frameKnown = request.frameUntouched && frame_ == frame && !frameScaled_;
  uint64_t bufferCopy = latest_ >= 0 ? bufferCopies_[latest_] : 0;
  uint64_t newest = std::max(bufferCopy, frameCopy_);
  const bool readAhead = dirty_ || newest == 0;
  const bool restoreAhead = !readAhead && frameKnown && frameCopy_ == newest;
  bool ok = readAhead ? ReadInto(frame) : !restoreAhead || RestorePainted(frame);
  if (!ok) xcb_discard_reply(c, pointerCookie.sequence);
  XcbReply<xcb_query_pointer_reply_t> pointer(
      ok ? xcb_query_pointer_reply(c, pointerCookie, nullptr) : nullptr);
  TakeEvents(true);
  ProcessParked();

  if (ok && !readAhead) {
    // Unless something changed since, the newest of the last copy and the frame's own pixels
    // is what the screen shows: the frame is brought to it the cheapest way.
    bufferCopy = latest_ >= 0 ? bufferCopies_[latest_] : 0;
    newest = std::max(bufferCopy, frameCopy_);
    if (dirty_ || newest == 0) {
      ok = ReadInto(frame);
    } else if (frameKnown && frameCopy_ == newest) {
      // Only what was painted over the pixels goes back.
      if (!restoreAhead) ok = RestorePainted(frame);
    } else if (bufferCopy == newest) {
      std::memcpy(frame, buffers_ + static_cast<size_t>(latest_) * bytes, bytes);
      frameCopy_ = bufferCopy;
      bufferCopied = true;
    } else {
      ok = ReadInto(frame);
    }
  }
  painted_.clear();
  frame_ = ok ? frame : nullptr;
  frameScaled_ = false;
  if (!ok) {
    frameCopy_ = 0;
    Wake();
    return false;
  }

  DrawOverFrame(frame, w, h, stride, withCursor ? pointer.get() : nullptr);
  int outWidth = w, outHeight = h;
  const double factor = watch_->ScaleFactor(request.fullResolution);
  ComputeScaledFrameSize(w, h, &outWidth, &outHeight, factor);
  if (outWidth != w || outHeight != h) {
    frameScaled_ = true;
    const size_t scaled = static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight) * 4;
    if (scaling_.size() < scaled) scaling_.resize(scaled);
    ScaleArgbFrame(frame, static_cast<int>(stride), w, h, scaling_.data(), outWidth, outHeight);
    std::memcpy(frame, scaling_.data(), scaled);
  }
  *width = outWidth;
  *height = outHeight;
  // The replies waited for here may have brought notices: taken in now, so that the thread
  // need not look; it is woken only to copy a change once the grabs pause.
  TakeEvents(true);
  ProcessParked();
  if (dirty_ && sleepsUntilWoken_.load(std::memory_order_relaxed)) Wake();
  (fullReads_ != readsBefore ? answeredByFullRead
   : bufferCopied            ? answeredByBufferCopy
                             : answeredByPaintedOnly)
      .fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool PushCropFor(int32_t left, int32_t top, int32_t width, int32_t height, PushCrop* crop) {
  if (width <= 0 || height <= 0) return false;
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  std::shared_ptr<X11MonitorWatch> monitors = X11MonitorWatch::Shared();
  X11MonitorLayout layout;
  if (!x || !monitors || !monitors->Layout(&layout)) return false;
  crop->frameX = left + layout.originX();
  crop->frameY = top + layout.originY();
  crop->frameWidth = width + (width & 1);
  crop->frameHeight = height + (height & 1);
  // The even-sided frame may reach one pixel past the screen: only what exists is read.
  const int32_t rootWidth = x->Screen()->width_in_pixels;
  const int32_t rootHeight = x->Screen()->height_in_pixels;
  const int32_t l = std::max(crop->frameX, 0);
  const int32_t t = std::max(crop->frameY, 0);
  const int32_t r = std::min(crop->frameX + crop->frameWidth, rootWidth);
  const int32_t b = std::min(crop->frameY + crop->frameHeight, rootHeight);
  if (r <= l || b <= t) return false;
  crop->readable = RootRect{l, t, r - l, b - t};
  return true;
}
