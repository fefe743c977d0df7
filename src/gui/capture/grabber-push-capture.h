#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/foundation/shared-memory.h"
#include "gui/capture/grabber.h"

class X11CaptureEngine;
class X11PushCapture;

// The push back-end (grab type 3): started by the first grab, a capture thread for the
// monitor of the shared resource keeps the newest copy of its crop, taken on every change the
// X server reports (DAMAGE), and a grab writes that copy into the frame segment. Covered
// windows and the placeholder picture go through the basic engine (X11CaptureEngine). Refused
// when velnor-core runs as a service and on servers without DAMAGE, MIT-SHM or Composite.
//
// Threads: grabs on the grabber pipe's client threads under the base's mutex, then the state
// mutex; the capture thread only ever tries the state mutex (see X11PushCapture).
class GrabberPushCapture : public Grabber {
  Q_OBJECT

 public:
  GrabberPushCapture();
  ~GrabberPushCapture() override;

  void StopGrab() override;

 protected:
  bool InitBackend(const std::string& segmentName, const DesktopGeometry& geometry,
                   const SharableResourceDescription& primaryScreen) override;
  void DoRelease() override;
  bool GrabFrame(const SharableResourceDescription& description, uint32_t* fourcc,
                 int32_t* width, int32_t* height, bool drawCursor, bool fullResolution,
                 bool sourceUnavailable) override;
  uint8_t* FrameBuffer() override;
  uint64_t FrameBufferSize() override { return memory_ ? segment_.Size() : 0; }
  void FrameBufferFaulted() override;
  void FramePaintedOver() override { segmentTouched_ = true; }

 private:
  // Under the state mutex.
  bool StartCapture(const SharableResourceDescription& description);
  void StopCapture();
  bool NeedsRestart(const SharableResourceDescription& description) const;
  bool WritePlaceholder(const SharableResourceDescription& description, uint32_t* fourcc,
                        int32_t* width, int32_t* height);
  // The segment's file still has its size; maps it again after a shrink was mended.
  bool SegmentWhole();
  void DropMapping();

  SharedMemory segment_;
  uint8_t* memory_ = nullptr;
  bool segmentShortLogged_ = false;
  X11CaptureEngine* engine_ = nullptr;
  bool redirected_ = false;

  std::mutex stateMutex_;
  std::unique_ptr<X11PushCapture> capture_;
  ResourceKind captureKind_ = ResourceKind::kScreen;
  int64_t captureHandle_ = -1;
  int64_t captureScreenIndex_ = -1;
  std::atomic<bool> stopped_{true};
  std::atomic<bool> capturing_{false};
  // Something else than the capture wrote into the segment since the capture's last frame.
  std::atomic<bool> segmentTouched_{true};
};
