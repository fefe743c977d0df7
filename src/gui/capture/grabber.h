#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QRect>

#include <json/value.h>

#include "gui/capture/grab-protocol.h"
#include "gui/capture/grabber-owner.h"
#include "gui/capture/sharing-types.h"

class GrabManager;

// A shared screen area: edges in desktop pixels, right and bottom inclusive.
struct AreaRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const AreaRect& other) const {
    return left == other.left && top == other.top && right == other.right &&
           bottom == other.bottom;
  }
};

// The movement tracker of a shared window: its last rectangle and when that changed.
struct WindowMovementTracker {
  int64_t window = -1;
  AreaRect rect;
  int64_t changedAt = 0;  // steady clock, ns; 0 = never
};

// The shared window's description as the window system gives it (the base implementation of
// UpdateWindowGeometry): the frame's outer rectangle inset by one pixel, clipped to the screen
// that holds its centre. False for a vanished, hidden, minimised (`minimised` set) or
// off-screen window, with handle -1.
bool ReadWindowDescription(int64_t window, const DesktopGeometry& geometry,
                           WindowMovementTracker* tracker,
                           SharableResourceDescription* description, bool* minimised);
// Clips `description` to the first screen that holds its centre, sets screen_index, the
// on-screen and desktop offsets; false when no screen holds the centre.
bool PlaceOnScreen(const DesktopGeometry& geometry, SharableResourceDescription* description);
// The top-left corner of the window's outer frame (the client grown by _NET_FRAME_EXTENTS) in
// desktop pixels, as `window_left`/`window_top` of ReadWindowDescription measure it; false
// when the window or the screens cannot be read.
bool ReadWindowFrameOrigin(int64_t window, int32_t* x, int32_t* y);
// True when another top-level window overlaps `window` (mapped, taking input, of another
// process, not a dock or desktop, not one of our floating bars).
bool IsWindowOccluded(int64_t window);

// The abstract capture back-end owned by a GrabManager. Holds what is shared, refreshes the
// geometry of the shared resource on every grab and announces its changes, remembers the main
// share in velnor-core, masks the windows of private applications, and falls back to sharing
// nothing when the shared window goes away. Back-ends implement the capture itself.
//
// Threads: Grab runs on the grabber pipe's client threads; the share operations on the sharing
// model's worker or the main thread. One (recursive) mutex guards the state; signals marked
// below are emitted while it is held, so receivers on other threads connect queued. The restart
// information is sent after the mutex is released: a grab never waits for the Service pipe.
class Grabber : public QObject {
  Q_OBJECT

 public:
  Grabber();
  ~Grabber() override;

  // `owner` is the tray application for the main share, null for extra shares. Only the main
  // share writes the restart information to velnor-core and notifies an owner.
  bool Init(GrabberOwner* owner, GrabManager* manager, const std::string& segmentName, GrabMode mode,
            int64_t index);
  // Undoes Init, after the restart information still to send has gone; a stopped grabber is
  // not used again.
  void Stop();

  // One grab request of the core: writes a frame into the segment (or answers that nothing is
  // shared) and answers with its format and size, as the pipe's frame reply carries them.
  GrabFrameReply Grab(bool drawCursor, bool fullResolution);
  // Size of the shared resource before scaling; -1, -1 when nothing is shared. Always true.
  bool GetSharedSize(int32_t* width, int32_t* height);

  GrabMode GetGrabMode();
  int64_t GetSharedScreenIndex();
  int64_t GetSharedWindowIndex();
  int64_t GetSharedAreaIndex();
  bool IsFollowMouse() const { return followMouse_.load(); }

  void SetGrabMode(GrabMode mode, bool takeLock);
  void SetFollowMouse(bool follow);
  void ShareScreen(int64_t index);
  void ShareWindow(int64_t window);
  void ShareScreenArea(int64_t screenIndex, const AreaRect& area);
  void ShareNothing(bool takeLock);

  // Releases the per-capture resources; the next grab recreates them.
  virtual void StopGrab() = 0;

  // Helpers for the back-ends.
  // The desktop's scale (Xft.dpi / 96) unless full resolution is asked; 1.0 when unknown.
  static double MonitorScaleFactor(const SharableResourceDescription& description,
                                   bool fullResolution);

 signals:
  void ShowMiceOnGrabberModeChangedSignal(bool cond);
  // Emitted with the mutex held, on the thread that refreshed the geometry.
  void UpdateInputHandlerMetricsSignal(DesktopGeometry desktop_geometry,
                                       SharableResourceDescription shared_resource);
  void FallbackToShareNothingModeSignal();
  void VideoSourceNotAvailableSignal(bool not_available);
  void ScreenCaptureLostSignal(int width, int height);

 private slots:
  void OnScreenCaptureLost();

 protected:
  // The shared window's description from the window system; `minimised` tells a minimised
  // window from a vanished one.
  virtual bool UpdateWindowGeometry(const DesktopGeometry& geometry,
                                    SharableResourceDescription* description, bool* minimised);
  virtual bool InitBackend(const std::string& segmentName, const DesktopGeometry& geometry,
                           const SharableResourceDescription& primaryScreen) = 0;
  virtual void DoRelease() = 0;
  // Writes one frame of `description` into the segment: the reply's ok, FourCC, width and
  // height (the base sets the rest). A failed frame keeps the format and size reached.
  virtual GrabFrameReply GrabFrame(const SharableResourceDescription& description, bool drawCursor,
                                   bool fullResolution, bool sourceUnavailable) = 0;
  // Before each grab, and only there: a back-end whose mapping was let go maps it again.
  virtual void PrepareFrameBuffer() {}
  // The mapping as it is; GrabFrame writes into this one only.
  virtual uint8_t* FrameBuffer() = 0;
  // Bytes that FrameBuffer may hold.
  virtual uint64_t FrameBufferSize() = 0;
  // A write into the frame buffer faulted (its file was cut short): the mapping is spoilt.
  virtual void FrameBufferFaulted() {}
  // The base painted over the frame a back-end wrote (private windows).
  virtual void FramePaintedOver() {}
  // A rectangle of the frame (frame pixels) was painted over to mask a private window; a
  // back-end that keeps the frame buffer between grabs writes it again next time.
  virtual void FrameAreaMasked(const QRect&) {}

 private:
  GrabFrameReply GrabLocked(bool drawCursor, bool fullResolution);
  bool RefreshGeometry(bool* sourceUnavailable);
  bool AreaGeometry(SharableResourceDescription* description);
  bool RepairScreenIndex(const DesktopGeometry& geometry);
  void MaskPrivateWindows(int32_t width, int32_t height,
                          const SharableResourceDescription& description);
  // Tells velnor-core what the main share is, so that a restarted client resumes it: queued
  // under the mutex, sent by FlushRestartInfos once the caller has released it.
  void SendRestartInfo(GrabMode mode, int64_t index, const AreaRect* area);
  // ShareScreen and ShareWindow: switches to `mode` unless it is on, then shares `index` (a
  // screen or a window) unless it is shared already.
  void ShareIndexed(GrabMode mode, int64_t index);
  // Sends the queued restart information in order. The caller holds no lock. When another
  // thread is sending already, it takes these too and this returns at once, unless `wait`.
  void FlushRestartInfos(bool wait = false);
  void ConnectOwner();
  SharableResourceDescription ScreenAt(const DesktopGeometry& geometry, int64_t index) const;

  DesktopGeometry geometry_;
  SharableResourceDescription shared_;
  WindowMovementTracker movement_;
  int64_t sharedIndex_ = -1;
  bool announcePending_ = false;
  std::recursive_mutex mutex_;
  std::atomic<bool> followMouse_{false};
  bool lastSourceUnavailable_ = false;
  AreaRect area_;
  GrabMode mode_ = GrabMode::kNone;
  GrabberOwner* owner_ = nullptr;
  GrabManager* manager_ = nullptr;
  // The owner connections that Stop undoes.
  QMetaObject::Connection ownerShowMice_;
  QMetaObject::Connection ownerMetrics_;
  std::vector<Json::Value> pendingRestartInfos_;
  bool sendingRestartInfos_ = false;
  std::condition_variable_any restartInfosSent_;
  std::vector<QRect> previousPrivateRegions_;

  friend class GrabberTestAccess;
};

