/*
 * Keeps a copy of the shared rectangle current by reading only the parts reported as changed, and
 * delivers each frame in the segment with the pointer on top. True pixels are in the kept frame
 * or, after full-width changes, in the segment alone: behind_ lists those rows and stale_ the
 * places painted over. A capture undoes the old painting, reads the changes, then paints again.
 * GrabberDamagePull chooses for each frame, under one lock, between this path and the basic
 * engine. Other writers of the segment have to be announced through ForgetSegment or
 * SegmentPainted, or the next frame builds on wrong pixels.
 */
#include "gui/capture/grabber-damage-pull.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"
#include "gui/app/config-manager.h"
#include "gui/capture/frame-scaling.h"
#include "gui/capture/grab-protocol.h"
#include "gui/capture/x11-damage-reader.h"

namespace {

int32_t RoundUpEven(int32_t value) {
  // Adds one to an odd side: 1365 becomes 1366, 1366 stays.
  return value + (value & 1);
}

PixelRect Clip(const PixelRect& r, int32_t width, int32_t height) {
  // A rectangle wholly outside comes back inverted, with right below left or bottom below top;
  // CopyRows and SaveFromSegment copy nothing for it.
  return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width),
          std::min(r.bottom, height)};
}

}  // namespace

DamagePullManager::DamagePullManager() {
  VLOG(kLogVerbose) << "DamagePullManager: create";
}

DamagePullManager::~DamagePullManager() {
  VLOG(kLogVerbose) << "DamagePullManager: destroy";
  Release();
}

bool DamagePullManager::Init(const SharableResourceDescription& d) {
  // Cleared first, so that a failure on the way leaves CaptureFrame refusing to run.
  initialised_ = false;
  description_ = d;
  std::shared_ptr<X11MonitorWatch> monitors = X11MonitorWatch::Shared();
  X11MonitorLayout layout;
  if (!monitors || !monitors->Layout(&layout)) return false;
  originX_ = layout.originX();
  originY_ = layout.originY();
  if (d.width <= 0 || d.height <= 0) return false;
  width_ = RoundUpEven(d.width);
  height_ = RoundUpEven(d.height);
  reader_ = std::make_unique<X11DamageReader>();
  // The layout's origin turns the description's position into root coordinates: with originX_
  // 1920, a left of -1920 is root column 0. The reader gets the true size, while the buffers use
  // the rounded one.
  if (!reader_->Init(RootRect{d.left + originX_, d.top + originY_, d.width, d.height})) {
    VLOG(kLogError) << "Init X11DamageReader: failed.";
    reader_.reset();
    return false;
  }
  // Padding to even sides stays zero: it never shows old pixels.
  kept_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
  segmentValid_ = false;
  stale_.clear();
  initialised_ = true;
  return true;
}

// Starts afresh after a change of area or a failed capture: the new reader knows nothing of the
// old frame and the kept pixels are dropped.
bool DamagePullManager::Reset(const SharableResourceDescription& description) {
  Release();
  if (!Init(description)) {
    VLOG(kLogError) << "Init DamagePullManager: failed.";
    return false;
  }
  return true;
}

void DamagePullManager::Release() {
  initialised_ = false;
  // Closing the reader's connection lets the server go of the segment.
  reader_.reset();
  attachedSegment_ = nullptr;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity; an
  // 8K frame takes about 133 MB.
  std::vector<uint8_t>().swap(kept_);
  std::vector<uint8_t>().swap(scratch_);
  segmentValid_ = false;
  segmentMemory_ = nullptr;
  stale_.clear();
  behind_.clear();
}

// For when something else writes the segment or its mapping goes away. behind_ is left filled on
// purpose: CaptureFrame sees it together with an invalid segment and then reads the whole area
// again, because those rows exist nowhere else.
void DamagePullManager::ForgetSegment(bool unmapped) {
  segmentValid_ = false;
  if (unmapped && reader_ && attachedSegment_) reader_->DetachSegment(attachedSegment_);
  if (unmapped) attachedSegment_ = nullptr;
}

// Both buffers must have this frame's layout, width_ * 4 bytes a row, and the rectangle lands at
// the same place in each. Right and bottom are exclusive, and nothing is clipped here: the caller
// must pass a rectangle that lies inside the frame.
void DamagePullManager::CopyRows(uint8_t* to, const uint8_t* from, const PixelRect& r) const {
  const size_t stride = static_cast<size_t>(width_) * 4;
  if (r.Width() <= 0 || r.Height() <= 0) return;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const size_t at = stride * static_cast<size_t>(y) + static_cast<size_t>(r.left) * 4;
    std::memcpy(to + at, from + at, static_cast<size_t>(r.Width()) * 4);
  }
}

void DamagePullManager::SaveFromSegment(const PixelRect& rect, const uint8_t* segment) {
  // Where the segment alone holds the true pixels they are saved before they are painted over;
  // what this frame painted already (the pointer, other masks) is not true and is left out.
  std::vector<std::pair<int32_t, int32_t>> painted;
  for (const PixelRect& band : behind_) {
    for (int32_t y = std::max(rect.top, band.top); y < std::min(rect.bottom, band.bottom); ++y) {
      painted.clear();
      for (const PixelRect& p : stale_) {
        if (y >= p.top && y < p.bottom && p.left < p.right) painted.emplace_back(p.left, p.right);
      }
      // Sorted by left edge, so one sweep finds the gaps, even between overlapping stretches. For
      // columns 10 to 50 with 20 to 30 already painted, it saves 10 to 20 and then 30 to 50.
      std::sort(painted.begin(), painted.end());
      int32_t x = rect.left;
      for (const auto& [left, right] : painted) {
        if (left > x) CopyRows(kept_.data(), segment, {x, y, std::min(left, rect.right), y + 1});
        x = std::max(x, right);
        if (x >= rect.right) break;
      }
      if (x < rect.right) CopyRows(kept_.data(), segment, {x, y, rect.right, y + 1});
    }
  }
}

void DamagePullManager::AddBehind(int32_t top, int32_t bottom) {
  // Bands that overlap or touch become one: no row is copied twice.
  std::vector<PixelRect> kept;
  for (const PixelRect& band : behind_) {
    // One pass is enough: the stored bands never touch each other, so a band that misses the new
    // rows also misses the merged ones. Adding 10 to 20 to the bands 0 to 10 and 20 to 30 leaves
    // the single band 0 to 30.
    if (band.bottom < top || band.top > bottom) {
      kept.push_back(band);
    } else {
      top = std::min(top, band.top);
      bottom = std::max(bottom, band.bottom);
    }
  }
  kept.push_back({0, top, width_, bottom});
  behind_.swap(kept);
}

// Must run while the segment carries no painting, or the pointer and the masks would end up in the
// kept frame. CaptureFrame calls it after undoing the old painting and before drawing the new
// pointer.
void DamagePullManager::CatchUp(const uint8_t* segment) {
  for (const PixelRect& band : behind_) CopyRows(kept_.data(), segment, band);
  behind_.clear();
}

void DamagePullManager::SegmentPainted(const QRect& rect) {
  // After a scaled frame, or one written by the engine, the segment is no base for the next frame,
  // so there is nothing to save or undo.
  if (!segmentValid_ || !segmentMemory_) return;
  const PixelRect r =
      Clip({rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1}, width_, height_);
  // The true pixels are copied from the segment here, so this has to run before they are painted
  // over. The rectangle joins stale_ afterwards, because the save leaves out whatever stale_
  // covers.
  SaveFromSegment(r, segmentMemory_);
  stale_.push_back(r);
}

bool DamagePullManager::CaptureFrame(bool drawCursor, bool fullResolution,
                                     const FrameSegment& segment, int32_t* width, int32_t* height) {
  if (!initialised_) return false;
  // Counted in 64 bits and on the unscaled size, which is the largest the output can be since
  // scaling only shrinks.
  const uint64_t frameBytes = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_) * 4;
  if (frameBytes > segment.size) {
    VLOG(kLogError) << "DamagePullManager: a frame of " << width_ << "x" << height_
                    << " does not fit the segment of " << segment.size << " bytes";
    return false;
  }
  std::vector<RootRect> changed;
  if (!reader_->GetFrame(kWaitMs, &changed, drawCursor)) {
    VLOG(kLogError) << "Grab a frame: failed.";
    return false;
  }
  const RootRect& area = reader_->Area();
  // A different mapping does not hold the previous frame, so it cannot be updated in parts.
  if (segment.memory != segmentMemory_) segmentValid_ = false;
  if (!segmentValid_ && !behind_.empty()) {
    // Parts of the frame lived only in the segment, which someone else wrote: all is read.
    behind_.clear();
    changed.assign(1, area);
  }
  const double factor = reader_->ScaleFactor(fullResolution);
  int outWidth = width_, outHeight = height_;
  ComputeScaledFrameSize(width_, height_, &outWidth, &outHeight, factor);
  const bool scaled = outWidth != width_ || outHeight != height_;
  // Only unscaled frames are read straight into the segment, so scaled ones need no attachment.
  if (!scaled && segment.memory != attachedSegment_) {
    if (attachedSegment_) reader_->DetachSegment(attachedSegment_);
    reader_->AttachSegment(segment.memory, segment.size, segment.fd);
    attachedSegment_ = segment.memory;
  }
  // What the last frame painted on top (pointer, masks) goes first: the segment then holds the
  // frame as it was.
  if (segmentValid_) {
    // The kept frame is right at these places even inside a band of behind_, because
    // SaveFromSegment stored the pixels before they were painted over.
    for (const PixelRect& r : stale_) CopyRows(segment.memory, kept_.data(), r);
  }
  stale_.clear();

  // A change as wide as the frame goes straight into the segment, which then alone holds it;
  // any other into the kept frame and from there into the segment.
  const bool direct = !scaled && segmentValid_;
  const size_t stride = static_cast<size_t>(width_) * 4;
  for (const RootRect& r : changed) {
    // From root to frame coordinates: with the area at x = 1920, a change at x = 2000 starts in
    // column 80.
    const PixelRect part{r.x - area.x, r.y - area.y, r.x - area.x + r.width,
                         r.y - area.y + r.height};
    const size_t at = stride * static_cast<size_t>(part.top) + static_cast<size_t>(part.left) * 4;
    bool ok = false;
    // The width is compared with the rounded one: a shared width of 1365 gives width_ 1366, so a
    // change of 1365 columns takes the other branch.
    if (direct && part.left == 0 && r.width == width_) {
      ok = reader_->Read(r, segment.memory + at, stride);
      AddBehind(part.top, part.bottom);
    } else {
      ok = reader_->Read(r, kept_.data() + at, stride);
      // Both copies receive the part, so a band of behind_ that crosses it stays right: a later
      // CatchUp copies back the same pixels.
      if (ok && direct) CopyRows(segment.memory, kept_.data(), part);
    }
    if (!ok) {
      VLOG(kLogError) << "Process a frame: failed.";
      // Neither the segment nor the kept frame can be trusted now.
      segmentValid_ = false;
      behind_.clear();
      return false;
    }
  }
  // Scaling works from the kept frame, so rows that only the segment holds are fetched first; with
  // an invalid segment behind_ is already empty. An unscaled frame without a valid segment is
  // copied whole. Otherwise the rows stay where they are until the bands become too many, as every
  // save walks the whole list.
  if (scaled) {
    if (segmentValid_) CatchUp(segment.memory);
  } else if (!segmentValid_) {
    std::memcpy(segment.memory, kept_.data(), stride * static_cast<size_t>(height_));
  } else if (behind_.size() > kMostBands) {
    CatchUp(segment.memory);
  }

  X11PointerState pointer;
  const bool withPointer = drawCursor && reader_->GetPointer(&pointer);
  if (drawCursor && !withPointer) {
    VLOG(kLogError) << "DamagePullManager: GetCursorImage failed, cursor incrustation will be "
                       "disabled for this frame.";
  }
  // The hotspot is the pixel that points, so the picture starts that far left of the position: x =
  // 2000, hotspot 4 and area.x 1920 give column 76.
  const int32_t pointerLeft = pointer.x - pointer.hotspotX - area.x;
  const int32_t pointerTop = pointer.y - pointer.hotspotY - area.y;
  auto drawInto = [&](uint8_t* pixels) {
    if (!withPointer) return;
    // Cut to the shared rectangle: the padding stays zero.
    const int32_t c0 = std::max(0, -pointerLeft);
    // Columns c0 up to c1 of the picture are visible. A 24 wide pointer at -5 in a wide area has
    // c0 = 5 and c1 = 24, so its sixth column lands in frame column 0.
    const int32_t c1 = std::min(pointer.width, description_.width - pointerLeft);
    if (c1 <= c0) return;
    for (int32_t r = 0; r < pointer.height; ++r) {
      const int32_t y = pointerTop + r;
      if (y < 0 || y >= description_.height) continue;
      const ComposeTarget row{pixels + stride * static_cast<size_t>(y), width_, 1};
      BlendPremultiplied(row, pointer.pixels + static_cast<size_t>(r) * pointer.width + c0, c1 - c0,
                         1, pointerLeft + c0, 0);
    }
  };

  if (scaled) {
    // The pointer is drawn on a copy, so the kept frame stays free of it and needs no undoing.
    scratch_.assign(kept_.begin(), kept_.end());
    drawInto(scratch_.data());
    ScaleArgbFrame(scratch_.data(), width_ * 4, width_, height_, segment.memory, outWidth,
                   outHeight);
    // The segment now holds the shrunken picture, so the next unscaled frame has to be written
    // whole.
    segmentValid_ = false;
  } else {
    segmentValid_ = true;
    segmentMemory_ = segment.memory;
    if (withPointer) {
      const PixelRect pointerRect =
          Clip({pointerLeft, pointerTop, pointerLeft + pointer.width, pointerTop + pointer.height},
               width_, height_);
      // The order matters: save the pixels, paint, then note the rectangle. Noted first, it would
      // count as painted already and nothing would be saved; painted first, the pointer itself
      // would be saved.
      SaveFromSegment(pointerRect, segment.memory);
      drawInto(segment.memory);
      stale_.push_back(pointerRect);
    }
  }
  *width = outWidth;
  *height = outHeight;
  return true;
}

GrabberDamagePull::GrabberDamagePull() : X11LeaseGrabber("GrabberDamagePull") {
  VLOG(kLogVerbose) << "GrabberDamagePull: create";
}

GrabberDamagePull::~GrabberDamagePull() {
  VLOG(kLogVerbose) << "GrabberDamagePull: destroy";
  DoRelease();
}

bool GrabberDamagePull::InitBackend(const std::string& segmentName, const DesktopGeometry&,
                                    const SharableResourceDescription&) {
  VLOG(kLogInfo) << "GrabberDamagePull: initialization of grabber damage pull";
  if (!lease_.OpenSegment(segmentName)) return false;
  // Without DAMAGE this back-end can never deliver: the next one is tried instead.
  {
    std::shared_ptr<X11Connection> x = X11Connection::Shared();
    if (!x || !x->Extensions().damage || !x->Extensions().xfixes) {
      VLOG(kLogWarning) << "GrabberDamagePull: the X server has no DAMAGE or XFixes";
      DoRelease();
      return false;
    }
  }
  // A zero size differs from that of a real share, so the first GrabFrame takes the changed branch
  // and sets up the manager.
  top_ = left_ = width_ = height_ = 0;
  screenIndex_ = 0;
  forceChange_ = false;
  // The basic engine serves the frames this back-end cannot; its set-up also checks that the
  // screen's pixels are the 32-bit BGRX both read.
  fallbackReady_ = lease_.AcquireEngine();
  if (!fallbackReady_) {
    VLOG(kLogError) << "GrabberDamagePull: the basic engine cannot read this screen";
    DoRelease();
    return false;
  }
  return true;
}

void GrabberDamagePull::DoRelease() {
  // Not recursive, so no caller may hold it already. The manager goes before the lease because its
  // reader may still be attached to the leased segment.
  std::lock_guard<std::mutex> lock(stateMutex_);
  manager_.Release();
  lease_.Release();
  failureCount_ = 0;
}

void GrabberDamagePull::StopGrab() {
  VLOG(kLogInfo) << "GrabberDamagePull: stop grab";
  // The lease stays, so a later frame request can start again. The zeroed geometry forces a new
  // set-up then, and the cleared count gives the damage path another chance.
  std::lock_guard<std::mutex> lock(stateMutex_);
  failureCount_ = 0;
  top_ = left_ = width_ = height_ = 0;
  screenIndex_ = 0;
  manager_.Release();
  if (lease_.Engine()) lease_.Engine()->StopGrab();
}

void GrabberDamagePull::PrepareFrameBuffer() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  X11LeaseGrabber::PrepareFrameBuffer();
}

void GrabberDamagePull::FrameBufferFaulted() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  DropMapping();
}

void GrabberDamagePull::DropMapping() {
  // Called with the state lock held. The reader has to leave the segment before the mapping is
  // taken away.
  manager_.ForgetSegment(true);
  lease_.Unmap();
}

void GrabberDamagePull::FrameAreaMasked(const QRect& rect) {
  manager_.SegmentPainted(rect);
}

GrabFrameReply GrabberDamagePull::EngineGrab(const SharableResourceDescription& d, bool drawCursor,
                                             bool fullResolution, bool sourceUnavailable) {
  // The engine writes the segment: the kept frame is no longer there.
  manager_.ForgetSegment();
  return lease_.Engine()->Grab(d, lease_.Segment(), drawCursor, fullResolution, sourceUnavailable);
}

GrabFrameReply GrabberDamagePull::CountedEngineGrab(const SharableResourceDescription& d,
                                                    bool drawCursor, bool fullResolution) {
  if (!fallbackReady_) return {};
  // Only failures of the damage path are counted; frames the engine serves for a covered window or
  // an unavailable source are not.
  ++failureCount_;
  return EngineGrab(d, drawCursor, fullResolution, false);
}

GrabFrameReply GrabberDamagePull::GrabFrame(const SharableResourceDescription& d, bool drawCursor,
                                            bool fullResolution, bool sourceUnavailable) {
  // A stop request of another pipe connection may come meanwhile.
  std::lock_guard<std::mutex> lock(stateMutex_);
  // No mapping: the segment was cut short (PrepareFrameBuffer).
  if (!lease_.Ready() || !lease_.Memory()) return {};
  if (sourceUnavailable) {
    return EngineGrab(d, drawCursor, fullResolution, true);
  }
  // A moving or overlapped window is read from its own pixmap by the basic engine.
  if (d.kind == ResourceKind::kWindow && d.is_covered) {
    // Makes the first frame after the window is uncovered rebuild the manager, even if its place
    // and size are the same as before.
    forceChange_ = true;
    if (!fallbackReady_) return {};
    return EngineGrab(d, drawCursor, fullResolution, false);
  }
  bool changed = false;
  // The reader watches one fixed rectangle, so a move by a single pixel already needs a new one.
  if (d.width != width_ || d.height != height_ || d.left != left_ || d.top != top_ ||
      d.screen_index != screenIndex_ || forceChange_) {
    width_ = d.width;
    height_ = d.height;
    left_ = d.left;
    top_ = d.top;
    screenIndex_ = d.screen_index;
    forceChange_ = false;
    // Failure here is not fatal: the damage path may still deliver, only the fallback is lost
    // until the next change.
    fallbackReady_ = lease_.Engine()->Init();
    if (!fallbackReady_) {
      VLOG(kLogWarning) << "GrabberDamagePull: Unable to initialize fallback grabber properly";
    }
    changed = true;
  }
  // From here on the engine serves these frames. The count is cleared only by StopGrab or
  // DoRelease once it gets this far, since the line that resets it after a good frame is no longer
  // reached.
  if (failureCount_ >= kMostFailures) {
    if (!fallbackReady_) return {};
    return EngineGrab(d, drawCursor, fullResolution, false);
  }
  if (!manager_.Initialised() || changed) {
    VLOG(kLogVerbose) << "GrabberDamagePull: Duplication manager is not initialized, resetting...";
    if (!manager_.Reset(d)) {
      VLOG(kLogError) << "GrabberDamagePull: can't reset duplication manager members, falling "
                         "back to GDI grabber";
      return CountedEngineGrab(d, drawCursor, fullResolution);
    }
  }
  const FrameSegment segment = lease_.Segment();
  GrabFrameReply frame;
  bool ok = manager_.CaptureFrame(drawCursor, fullResolution, segment, &frame.width, &frame.height);
  if (!ok) {
    VLOG(kLogError) << "GrabberDamagePull: Grab frame (first attempt) failed";
    // One more attempt with a fresh reader and an empty kept frame, as the failed one left neither
    // copy usable.
    if (!manager_.Reset(d)) {
      VLOG(kLogError) << "GrabberDamagePull: can't reset duplication manager members after "
                         "failed grab, falling back to GDI grabber";
      return CountedEngineGrab(d, drawCursor, fullResolution);
    }
    ok = manager_.CaptureFrame(drawCursor, fullResolution, segment, &frame.width, &frame.height);
    if (!ok) {
      VLOG(kLogError) << "GrabberDamagePull: Grab frame (second attempt) failed, falling back "
                         "to GDI grabber";
      return CountedEngineGrab(d, drawCursor, fullResolution);
    }
  }
  // Only failures in a row count: a single good frame starts the count again.
  failureCount_ = 0;
  frame.ok = 1;
  frame.fourcc = kFourccArgb;
  return frame;
}
