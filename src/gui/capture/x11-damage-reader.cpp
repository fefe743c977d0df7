/*
 * Reports which parts of one monitor area changed and reads them on request. Init opens a private
 * connection and subscribes to damage on the root window; GetFrame then waits for damage and
 * returns rectangles, which the caller passes to Read. TakeEvents is the single place where events
 * are consumed: it collects damage into a region and hands the rest to the watch, so damage that
 * arrives during another call is kept for the next GetFrame. GetFrame also refreshes the excluded
 * windows that Read paints over, so it has to run first.
 */
#include "gui/capture/x11-damage-reader.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <QRect>
#include <QRegion>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"
#include "gui/capture/x11-desktop-watch.h"
#include "gui/capture/x11-image-reader.h"

namespace {

// Beyond this many rectangles one read of their bounding box costs less than a read each.
constexpr size_t kMostRectangles = 16;

// Makes a later Init fail as if no monitor matched; a reader that is already running is not
// affected.
std::atomic<bool> refusedForTests{false};

// Right and bottom edges are exclusive, so rectangles that only touch do not intersect: 0 to 100
// and 100 to 200 give false. The output is then left unchanged.
bool Intersect(const RootRect& a, const RootRect& b, RootRect* out) {
  const int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int32_t right = std::min(a.x + a.width, b.x + b.width);
  const int32_t bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return false;
  *out = {left, top, right - left, bottom - top};
  return true;
}

}  // namespace

void X11DamageReader::SetRefusedForTests(bool refused) {
  refusedForTests.store(refused);
}

X11DamageReader::X11DamageReader() {
  VLOG(kLogVerbose) << "X11DamageReader: create";
}

X11DamageReader::~X11DamageReader() {
  VLOG(kLogVerbose) << "X11DamageReader: destroy";
  Release();
}

// Can be called again at any time, since it starts by releasing the old state. Each failure after
// that also ends released, so the reader is either complete or empty.
bool X11DamageReader::Init(const RootRect& area) {
  VLOG(kLogVerbose) << "X11DamageReader: initialization of damage reader";
  Release();
  x_ = X11Connection::Open();
  if (!x_) return false;
  if (!x_->Extensions().damage || !x_->Extensions().xfixes) {
    VLOG(kLogWarning) << "X11DamageReader: the X server has no DAMAGE or XFixes";
    Release();
    return false;
  }
  // The area must lie on one monitor, edges included, as one output is watched.
  X11MonitorLayout layout;
  std::shared_ptr<X11MonitorWatch> monitors = X11MonitorWatch::Shared();
  bool found = false;
  if (monitors && monitors->Layout(&layout)) {
    for (const X11Monitor& m : layout.monitors) {
      // For a monitor from x 1920 to 3840, an area at 1920 with width 1920 passes, while one
      // starting at 1900 is refused.
      if (m.x <= area.x && area.x + area.width <= m.x + m.width && m.y <= area.y &&
          area.y + area.height <= m.y + m.height) {
        found = true;
        break;
      }
    }
  }
  if (!found || area.width <= 0 || area.height <= 0 || refusedForTests.load()) {
    VLOG(kLogError) << "X11DamageReader, enumerate outputs: failed.";
    Release();
    return false;
  }
  area_ = area;
  xcb_connection_t* c = x_->Get();
  // Extension events are numbered from a base that the server assigns, so it has to be asked for
  // on each connection.
  damageFirstEvent_ = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
  if (x_->Extensions().composite) {
    // Automatic redirection (shared with any other client asking it) keeps the pictures of
    // the windows under an excluded one.
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_composite_redirect_subwindows_checked(
                                 c, x_->Root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    redirected_ = !error;
  }
  reader_ = std::make_unique<X11ImageReader>(*x_, X11Transport::kAuto);
  watch_ = std::make_unique<X11DesktopWatch>(*x_);
  watch_->Listen(true);
  damage_ = xcb_generate_id(c);
  XcbReply<xcb_generic_error_t> error(xcb_request_check(
      c,
      xcb_damage_create_checked(c, damage_, x_->Root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)));
  if (error) {
    VLOG(kLogError) << "X11DamageReader: DamageCreate failed (error "
                    << static_cast<int>(error->error_code) << ")";
    damage_ = 0;
    Release();
    return false;
  }
  // Makes the first GetFrame report the whole area, as the caller has no earlier picture to
  // update.
  first_ = true;
  damaged_ = false;
  damageRegion_ = QRegion();
  excludedBefore_.clear();
  return true;
}

// The watch and the reader were built on the connection, so they go before it. A pending pointer
// request dies with the connection, hence the cleared flag.
void X11DamageReader::Release() {
  pointerAsked_ = false;
  watch_.reset();
  reader_.reset();
  // Closing the connection frees the damage object, the region and the redirection.
  x_.reset();
  damage_ = 0;
  redirected_ = false;
}

void X11DamageReader::TakeEvents() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(x_->Get())) {
    // The top bit only marks events sent by another client and is masked off to get the plain
    // type.
    const uint8_t type = event->response_type & 0x7F;
    if (type == damageFirstEvent_ + XCB_DAMAGE_NOTIFY) {
      // Each drawing reports its own rectangles: nothing to ask the server afterwards.
      const auto* e = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
      // The region merges overlapping rectangles, so an area drawn several times is read once.
      damageRegion_ += QRect(e->area.x, e->area.y, e->area.width, e->area.height);
      damaged_ = true;
    } else {
      watch_->HandleEvent(*event);
    }
    free(event);
  }
}

// False means that the connection is lost. A timeout returns true, with at most the places of
// excluded windows in the list.
bool X11DamageReader::GetFrame(int timeoutMs, std::vector<RootRect>* changed, bool pointer) {
  changed->clear();
  // If the caller did not fetch the last frame's pointer, its reply is dropped here so that it
  // does not pile up in xcb.
  if (pointerAsked_ && x_) xcb_discard_reply(x_->Get(), pointerCookie_.sequence);
  pointerAsked_ = false;
  auto askPointer = [&] {
    if (!pointer) return;
    pointerCookie_ = xcb_query_pointer(x_->Get(), x_->Root());
    pointerAsked_ = true;
  };
  if (!x_ || x_->HasError()) {
    VLOG(kLogError) << "Acquire next frame: failed.";
    return false;
  }
  xcb_connection_t* c = x_->Get();
  if (first_) {
    // Everything is read now: what was damaged before is in it.
    first_ = false;
    askPointer();
    xcb_flush(c);
    TakeEvents();
    damaged_ = false;
    damageRegion_ = QRegion();
    changed->push_back(area_);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Events may already wait in xcb's own queue, where poll on the descriptor would not see them.
    TakeEvents();
    while (!damaged_) {
      // Cursor and window events also end the poll, so the remaining time is worked out each
      // round: after such an event at 30 of 100 ms, the next wait is 70 ms. A timeout of 0 does
      // not wait at all.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left));
      TakeEvents();
      if (x_->HasError()) {
        VLOG(kLogError) << "Acquire next frame: failed.";
        return false;
      }
    }
    // Asked after the wait, so the position belongs to this frame and not to its start.
    askPointer();
    xcb_flush(c);
    if (!damaged_) {
      VLOG(kLogVerbose) << "Acquire next frame: timeout.";
    } else {
      damaged_ = false;
      // Damage is reported for the whole root window. A change outside the area ends the wait too,
      // but leaves nothing here, and the call may return an empty list.
      const QRegion changes = damageRegion_ & QRect(area_.x, area_.y, area_.width, area_.height);
      damageRegion_ = QRegion();
      // 16 rectangles are still passed on one by one; 17 become their bounding box.
      if (changes.rectCount() > static_cast<int>(kMostRectangles)) {
        const QRect box = changes.boundingRect();
        changed->push_back({box.x(), box.y(), box.width(), box.height()});
      } else {
        for (const QRect& r : changes) changed->push_back({r.x(), r.y(), r.width(), r.height()});
      }
    }
  }
  // Damage found here stays recorded for the next call, which at worst reads the same pixels
  // twice.
  TakeEvents();
  ExcludedWindowTracker& windows = watch_->Windows();
  windows.Refresh();
  // Where an excluded window was, the frame was painted over: a window unmarked or gone changes
  // nothing on the screen there, so that place is read once more.
  std::vector<RootRect> excluded;
  if (windows.Any()) {
    for (const TrackedWindow& w : windows.Windows()) {
      RootRect part;
      if (w.excluded && w.mapped &&
          Intersect(area_, RootRect{w.left, w.top, w.right - w.left, w.bottom - w.top}, &part)) {
        excluded.push_back(part);
      }
    }
  }
  // When an excluded window moves, both its old and its new place are listed. These rectangles may
  // overlap the damage above.
  changed->insert(changed->end(), excludedBefore_.begin(), excludedBefore_.end());
  changed->insert(changed->end(), excluded.begin(), excluded.end());
  excludedBefore_ = std::move(excluded);
  return true;
}

// Expects a rectangle in root pixels, as GetFrame returns them, and writes its first pixel at
// destination.
bool X11DamageReader::Read(const RootRect& rect, uint8_t* destination, size_t stride) {
  if (!reader_->Read(x_->Root(), static_cast<int16_t>(rect.x), static_cast<int16_t>(rect.y),
                     static_cast<uint16_t>(rect.width), static_cast<uint16_t>(rect.height),
                     destination, stride)) {
    return false;
  }
  if (watch_->Windows().Any()) {
    PaintOverExcludedWindows(*x_, *reader_, redirected_, watch_->Windows(), rect, destination,
                             stride);
  }
  return true;
}

// The attachment belongs to the current reader, so segments have to be attached again after each
// Init; before it the call does nothing.
void X11DamageReader::AttachSegment(uint8_t* memory, uint64_t size, int fd) {
  if (reader_) reader_->AttachSegment(memory, size, fd);
}

void X11DamageReader::DetachSegment(const uint8_t* memory) {
  if (reader_) reader_->DetachSegment(memory);
}

bool X11DamageReader::GetPointer(X11PointerState* pointer) {
  xcb_connection_t* c = x_->Get();
  // Uses the request that GetFrame sent ahead, or sends one now and waits for a full round trip.
  const xcb_query_pointer_cookie_t cookie =
      pointerAsked_ ? pointerCookie_ : xcb_query_pointer(c, x_->Root());
  pointerAsked_ = false;
  XcbReply<xcb_query_pointer_reply_t> position(xcb_query_pointer_reply(c, cookie, nullptr));
  // A changed cursor's notice came before the reply.
  TakeEvents();
  if (!position || !position->same_screen || !watch_->RefreshCursor()) return false;
  const X11CursorCache& cursor = watch_->Cursor();
  pointer->x = position->root_x;
  pointer->y = position->root_y;
  pointer->hotspotX = cursor.hotX;
  pointer->hotspotY = cursor.hotY;
  pointer->width = cursor.width;
  pointer->height = cursor.height;
  // Points into the cursor cache, so the pixels are valid only until a changed cursor is read
  // again or the reader is released.
  pointer->pixels = cursor.pixels.data();
  return true;
}

// Answers from the events taken so far, and needs a successful Init.
double X11DamageReader::ScaleFactor(bool fullResolution) {
  return watch_->ScaleFactor(fullResolution);
}
