#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include "gui/capture/damage-frame-composer.h"
#include "gui/capture/x11-engine-lease.h"

class X11DamageReader;
struct RootRect;

// The kept frame of one shared rectangle and what brings it up to date: on each grab the damage
// reader waits (bounded) for changes on the monitor and only the changed rectangles are read;
// the frame segment receives the changed parts, and the pointer is drawn into that copy, never
// into the kept frame. Changes as wide as the frame are read into the segment only, and the
// kept frame takes them from there when it needs them (before anything is painted over them).
class DamagePullManager {
 public:
  DamagePullManager();
  ~DamagePullManager();

  // Watches the description's rectangle (desktop pixels). False when it does not lie on one
  // monitor or the server cannot watch it.
  bool Init(const SharableResourceDescription& description);
  bool Reset(const SharableResourceDescription& description);
  void Release();
  bool Initialised() const { return initialised_; }

  // Brings the kept frame up to date (waiting at most 100 ms for a change) and writes the frame
  // into `segment`, scaled down when the desktop is scaled and full resolution is not asked;
  // width and height are the frame's as written.
  bool CaptureFrame(bool drawCursor, bool fullResolution, const FrameSegment& segment,
                    int32_t* width, int32_t* height);
  // The segment no longer holds the last frame (another writer); `unmapped`: it is about to go,
  // and the X server lets go of it first.
  void ForgetSegment(bool unmapped = false);
  // A part of the segment was painted over after the frame was written.
  void SegmentPainted(const QRect& rect);

  static constexpr int kWaitMs = 100;

 private:
  void CopyRows(uint8_t* to, const uint8_t* from, const PixelRect& rect) const;
  // Copies `rect` from the segment into the kept frame where only the segment holds the frame,
  // but for what this frame painted on top already.
  void SaveFromSegment(const PixelRect& rect, const uint8_t* segment);
  // Rows [top, bottom) are held by the segment alone.
  void AddBehind(int32_t top, int32_t bottom);
  // The kept frame takes every part that only the segment held.
  void CatchUp(const uint8_t* segment);

  // Beyond this many bands held only by the segment, the kept frame catches up.
  static constexpr size_t kMostBands = 8;

  std::unique_ptr<X11DamageReader> reader_;
  SharableResourceDescription description_;
  int32_t originX_ = 0, originY_ = 0;
  std::vector<uint8_t> kept_;  // W x H, padding zero
  int32_t width_ = 0, height_ = 0;
  bool initialised_ = false;
  // The segment holds the frame except in `stale_` (pointer, masks painted on top, whose true
  // pixels the kept frame has); in the bands of `behind_` (whole-width changes read straight
  // into it) it alone holds them.
  bool segmentValid_ = false;
  const uint8_t* segmentMemory_ = nullptr;
  const uint8_t* attachedSegment_ = nullptr;  // what the reader's server may write into
  std::vector<PixelRect> stale_;
  std::vector<PixelRect> behind_;
  std::vector<uint8_t> scratch_;  // the pointer's copy when the frame is scaled
};

// The damage-driven back-end (grab type 2): frames of the shared screen, area or window come
// from a kept frame that only the changed parts of the screen update. Whenever it cannot deliver
// a frame the basic engine (X11CaptureEngine) delivers it; after five failed frames in a row it
// serves every frame through the basic engine until it is stopped. Covered windows always go
// through the basic engine, which reads them from their own pixmaps.
class GrabberDamagePull : public X11LeaseGrabber {
  Q_OBJECT

 public:
  GrabberDamagePull();
  ~GrabberDamagePull() override;

  void StopGrab() override;

  static constexpr unsigned kMostFailures = 5;

 protected:
  bool InitBackend(const std::string& segmentName, const DesktopGeometry& geometry,
                   const SharableResourceDescription& primaryScreen) override;
  void DoRelease() override;
  GrabFrameReply GrabFrame(const SharableResourceDescription& description, bool drawCursor,
                           bool fullResolution, bool sourceUnavailable) override;
  void PrepareFrameBuffer() override;
  void FrameBufferFaulted() override;
  void FrameAreaMasked(const QRect& rect) override;
  // The damage reader's connection lets go of the segment too.
  void DropMapping() override;

 private:
  GrabFrameReply EngineGrab(const SharableResourceDescription& description, bool drawCursor,
                            bool fullResolution, bool sourceUnavailable);
  GrabFrameReply CountedEngineGrab(const SharableResourceDescription& description, bool drawCursor,
                                   bool fullResolution);
  std::mutex stateMutex_;  // the manager, the lease and the counters: grabs, stops and masks
  DamagePullManager manager_;
  std::atomic<bool> fallbackReady_{false};
  unsigned failureCount_ = 0;
  int32_t top_ = 0, left_ = 0, width_ = 0, height_ = 0;
  int64_t screenIndex_ = 0;
  bool forceChange_ = false;
};
